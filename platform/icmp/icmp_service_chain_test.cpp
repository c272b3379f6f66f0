// The ICMP echo service as the client of the namespace chain of
// scripts/netns-chain: routers answer small TTLs with time exceeded, the
// server answers the echo, and a router without a route says unreachable.
#include "icmp_service.h"

#include <arpa/inet.h>

#include <array>
#include <string>

#include <gtest/gtest.h>

#include "netns_testing.h"

namespace {

uint32_t address_of(const std::string &text) {
  in_addr address{};
  inet_pton(AF_INET, text.c_str(), &address);
  return address.s_addr;
}

struct HopCase {
  uint8_t ttl;
  const char *role;  // which node must answer
  uint8_t type;
};

class IcmpServiceChainTest : public testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    const std::string reason = netns_testing::unavailable_reason();
    if (!reason.empty()) GTEST_SKIP() << reason;
    server_ = netns_testing::chain_address("SERVER");
    if (server_.empty()) GTEST_SKIP() << "not inside the namespace chain (run through scripts/netns-chain)";
    ASSERT_TRUE(GetParam() ? netns_testing::open_ping_sockets() : netns_testing::close_ping_sockets());
    handle_ = icmp_open();
    ASSERT_NE(handle_, -1);
  }
  void TearDown() override {
    if (handle_ != -1) icmp_close(handle_);
  }

  uint32_t echo(const std::string &destination, uint8_t ttl, icmp_echo_reply *reply) {
    const std::array<uint8_t, 64> data{};
    return icmp_send_echo(handle_, address_of(destination), ttl, data.data(), data.size(), 5000, reply);
  }

  std::string server_;
  intptr_t handle_ = -1;
};

TEST_P(IcmpServiceChainTest, EachTtlIsAnsweredByTheNodeItExpiresAt) {
  const HopCase cases[] = {
      {1, "ROUTER1", 11}, {2, "ROUTER2", 11}, {3, "SERVER", 0}, {255, "SERVER", 0}, {2, "ROUTER2", 11}};
  for (const HopCase &c : cases) {
    SCOPED_TRACE(testing::Message() << "ttl " << int{c.ttl});
    icmp_echo_reply reply{};
    ASSERT_EQ(echo(server_, c.ttl, &reply), 1u);
    EXPECT_EQ(reply.address, address_of(netns_testing::chain_address(c.role)));
    EXPECT_EQ(reply.type, c.type);
  }
}

TEST_P(IcmpServiceChainTest, RouterWithoutARouteAnswersUnreachable) {
  // Router 1 has no route to 10.201.9.0/24. The kernel rations its
  // unreachable messages per peer with a budget that the time-exceeded
  // answers of other tests may have spent, refilled after a second: a second
  // send is always answered.
  icmp_echo_reply reply{};
  uint32_t answered = 0;
  for (int send = 0; send < 2 && answered == 0; ++send) answered = echo("10.201.9.9", 64, &reply);
  ASSERT_EQ(answered, 1u);
  EXPECT_EQ(reply.address, address_of(netns_testing::chain_address("ROUTER1")));
  EXPECT_EQ(reply.type, 3);
}

// The same route over IPv6: routers answer small hop limits with time
// exceeded (3), the server answers the echo (129), and router 1, which has no
// route to fd00:209::/64, says unreachable (1).
TEST_P(IcmpServiceChainTest, EachHopLimitIsAnsweredOverIpv6ByTheNodeItExpiresAt) {
  if (netns_testing::chain_address("SERVER_V6").empty()) GTEST_SKIP() << "the chain has no IPv6 route here";
  const intptr_t handle = icmp6_open();
  ASSERT_NE(handle, -1);
  auto echo6 = [&](const std::string &destination, uint8_t hops, icmp6_echo_reply *reply) {
    std::array<uint8_t, 16> address{};
    inet_pton(AF_INET6, destination.c_str(), address.data());
    const std::array<uint8_t, 64> data{};
    return icmp6_send_echo(handle, address.data(), hops, data.data(), data.size(), 5000, reply);
  };
  const std::string server = netns_testing::chain_address("SERVER_V6");
  struct Case {
    std::string destination;
    uint8_t hops;
    const char *role;
    uint8_t type;
  };
  const Case cases[] = {{server, 1, "ROUTER1_V6", 3},
                        {server, 2, "ROUTER2_V6", 3},
                        {server, 3, "SERVER_V6", 129},
                        {server, 255, "SERVER_V6", 129},
                        {"fd00:209::9", 64, "ROUTER1_V6", 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.destination << " hop limit " << int{c.hops});
    icmp6_echo_reply reply{};
    // The kernel rations unreachable messages as for IPv4: a second send is
    // always answered.
    uint32_t answered = 0;
    for (int send = 0; send < 2 && answered == 0; ++send) answered = echo6(c.destination, c.hops, &reply);
    ASSERT_EQ(answered, 1u);
    char text[INET6_ADDRSTRLEN];
    EXPECT_STREQ(inet_ntop(AF_INET6, reply.address, text, sizeof text), netns_testing::chain_address(c.role).c_str());
    EXPECT_EQ(reply.type, c.type);
  }
  EXPECT_EQ(icmp6_close(handle), 1);
}

INSTANTIATE_TEST_SUITE_P(SocketKinds, IcmpServiceChainTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool> &info) {
                           return info.param ? "PingSocket" : "RawSocket";
                         });

}  // namespace
