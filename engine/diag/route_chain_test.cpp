// A real route traced from the client of the namespace chain of
// scripts/netns-chain: router 1 is next to the client and never listed (the
// walk starts at TTL 2), then router 2 and the server, named from the
// chain's hosts file. The same over the chain's IPv6 route.
#include <cstdlib>

#include <gtest/gtest.h>

#include "diag/diag_testing.h"
#include "diag/pinger.h"
#include "netns_testing.h"

namespace sondex {
namespace {

using testing::Hop;
using testing::Status;

// The parameter true runs the test with ping sockets opened and false with them closed, named
// PingSocket and RawSocket below. Both runs must trace the same route.
class RouteChainTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    const std::string reason = netns_testing::unavailable_reason();
    if (!reason.empty()) GTEST_SKIP() << reason;
    server_ = netns_testing::chain_address("SERVER");
    router2_ = netns_testing::chain_address("ROUTER2");
    // The chain addresses are read first; an empty server address means the test is not running
    // inside the chain.
    if (server_.empty()) GTEST_SKIP() << "not inside the namespace chain (run through scripts/netns-chain)";
    // A failure to switch the socket kind stops the test, because the run would not test the kind
    // it is named after.
    ASSERT_TRUE(GetParam() ? netns_testing::open_ping_sockets() : netns_testing::close_ping_sockets());
    setenv(kIcmpServiceVariable, ICMP_SERVICE, 1);
    dll_initialize(&status_);
  }
  void TearDown() override {
    // The preferred family is process-wide, so it is reset for the next test.
    dll_prefer_address_family(0, &status_);
    dll_finalize(&status_);
    unsetenv(kIcmpServiceVariable);
  }

  Status status_;
  std::string server_;
  std::string router2_;
};

// The walk goes: first echo from the server; TTL 2 from router 2; TTL 3 from the server again,
// which ends the walk with count 3, so two hops are listed. Router 1 answers only TTL 1, which is
// never sent.
TEST_P(RouteChainTest, RouteListsTheSecondRouterThenTheServer) {
  const testing::Route route = testing::read_route(server_.c_str(), 1);
  ASSERT_EQ(route.code, SONDEX_SUCCESS);
  EXPECT_EQ(route.listed, 2);
  ASSERT_EQ(route.hops.size(), 2u);
  EXPECT_EQ(route.hops[0].name, "router2.quorvel.test");
  EXPECT_EQ(route.hops[0].address, router2_);
  EXPECT_EQ(route.hops[1].name, "server.quorvel.test");
  EXPECT_EQ(route.hops[1].address, server_);
  EXPECT_GE(route.hops[0].round_trip_ms, 0);

  PingResult result{};
  Status status;
  dll_ping_host("server.quorvel.test", &result, &status);
  EXPECT_EQ(status.code(), SONDEX_SUCCESS);
  // The ping gives the same count as the route, 3.
  EXPECT_EQ(result.hops, 3);
  EXPECT_GE(result.ping, 0);
}

TEST_P(RouteChainTest, Ipv6OnlyNameIsTracedThroughTheIpv6Routers) {
  // Chains set up without IPv6 skip this test.
  if (netns_testing::chain_address("SERVER_V6").empty()) GTEST_SKIP() << "the chain has no IPv6 route here";
  const testing::Route route = testing::read_route("server6.quorvel.test", 1);
  ASSERT_EQ(route.code, SONDEX_SUCCESS);
  EXPECT_EQ(route.listed, 2);
  ASSERT_EQ(route.hops.size(), 2u);
  EXPECT_EQ(route.hops[0].name, "router2.v6.quorvel.test");
  EXPECT_EQ(route.hops[0].address, netns_testing::chain_address("ROUTER2_V6"));
  EXPECT_EQ(route.hops[1].name, "server6.quorvel.test");
  EXPECT_EQ(route.hops[1].address, netns_testing::chain_address("SERVER_V6"));
  EXPECT_GE(route.hops[0].round_trip_ms, 0);

  PingResult result{};
  Status status;
  // Pinging by the IPv6 address text skips the name lookup but takes the same three steps.
  dll_ping_host(netns_testing::chain_address("SERVER_V6").c_str(), &result, &status);
  EXPECT_EQ(status.code(), SONDEX_SUCCESS);
  EXPECT_EQ(result.hops, 3);
  EXPECT_GE(result.ping, 0);
}

// server.quorvel.test has both families: its route is the IPv4 one unless
// IPv6 is asked for.
TEST_P(RouteChainTest, HostWithBothFamiliesIsTracedOverIpv4UnlessIpv6IsForced) {
  if (netns_testing::chain_address("SERVER_V6").empty()) GTEST_SKIP() << "the chain has no IPv6 route here";
  // IPv4 is forced last, after IPv6, to show that the route returns to IPv4 after an IPv6 walk.
  for (const uint16_t family : {0, 6, 4}) {
    SCOPED_TRACE(::testing::Message() << "family " << family);
    Status status;
    dll_prefer_address_family(family, &status);
    const testing::Route route = testing::read_route("server.quorvel.test", 0);
    ASSERT_EQ(route.code, SONDEX_SUCCESS);
    ASSERT_EQ(route.hops.size(), 2u);
    // Hop 1 is the server; its address shows which family the walk used.
    EXPECT_EQ(route.hops[1].address, family == 6 ? netns_testing::chain_address("SERVER_V6") : server_);
  }
}

// Names each instance by its socket kind instead of by 0 or 1.
INSTANTIATE_TEST_SUITE_P(SocketKinds, RouteChainTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) {
                           return info.param ? "PingSocket" : "RawSocket";
                         });

}  // namespace
}  // namespace sondex
