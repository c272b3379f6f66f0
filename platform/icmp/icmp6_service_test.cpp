// The ICMPv6 entry points of the echo service on loopback of a private
// network namespace, through both socket kinds, as root and as an ordinary
// user.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "icmp_service.h"
#include "netns_testing.h"

namespace {

constexpr uint32_t kTimeoutMs = 5000;
// A second loopback address, so answers from two destinations differ.
constexpr char kOtherLoopback[] = "fd00:203::2";
const std::array<uint8_t, 64> kData = [] {
  std::array<uint8_t, 64> data;
  data.fill(0xAA);
  return data;
}();

std::array<uint8_t, 16> address_of(const std::string &text) {
  std::array<uint8_t, 16> address{};
  EXPECT_EQ(inet_pton(AF_INET6, text.c_str(), address.data()), 1) << text;
  return address;
}

std::string text_of(const uint8_t *address) {
  char text[INET6_ADDRSTRLEN];
  return inet_ntop(AF_INET6, address, text, sizeof text) != nullptr ? text : "?";
}

uint32_t echo(intptr_t handle, const std::string &destination, icmp6_echo_reply *reply, uint8_t hops = 64,
              uint32_t timeout_ms = kTimeoutMs) {
  return icmp6_send_echo(handle, address_of(destination).data(), hops, kData.data(), kData.size(), timeout_ms, reply);
}

bool ping_socket_available() {
  const int fd = socket(AF_INET6, SOCK_DGRAM, IPPROTO_ICMPV6);
  if (fd < 0) return false;
  close(fd);
  return true;
}

// Each test runs once with ping sockets granted to every group (the ping
// socket path) and once with them refused (the raw path).
class Icmp6ServiceTest : public testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    const std::string reason = netns_testing::unavailable_reason();
    if (!reason.empty()) GTEST_SKIP() << reason;
    if (!netns_testing::add_loopback_ipv6(kOtherLoopback)) GTEST_SKIP() << "no IPv6 on loopback here";
    const bool ping_sockets = GetParam();
    ASSERT_TRUE(ping_sockets ? netns_testing::open_ping_sockets() : netns_testing::close_ping_sockets());
    ASSERT_EQ(ping_socket_available(), ping_sockets);
    handle_ = icmp6_open();
    ASSERT_NE(handle_, -1);
  }
  void TearDown() override {
    if (handle_ != -1) {
      EXPECT_EQ(icmp6_close(handle_), 1);
    }
  }

  intptr_t handle_ = -1;
};

TEST_P(Icmp6ServiceTest, LoopbackAnswersWithAnEchoReplyFromItsAddress) {
  for (const std::string destination : {"::1", kOtherLoopback, "::1"}) {
    icmp6_echo_reply reply{};
    ASSERT_EQ(echo(handle_, destination, &reply), 1u) << destination;
    EXPECT_EQ(text_of(reply.address), destination);
    EXPECT_EQ(reply.type, 129);
    EXPECT_EQ(reply.code, 0);
    EXPECT_LT(reply.round_trip_ms, kTimeoutMs);
  }
}

// Answers that come too late for their own send (ours, or another handle's
// with the same sequence number, which a raw socket sees too) wait in the
// socket; the next send must pass over them and report its own destination.
TEST_P(Icmp6ServiceTest, LateAnswersAndOtherHandlesAnswersAreNotTaken) {
  const intptr_t other = icmp6_open();
  ASSERT_NE(other, -1);
  icmp6_echo_reply reply{};
  EXPECT_EQ(echo(other, "::1", &reply, 64, 0), 0u);
  EXPECT_EQ(echo(handle_, "::1", &reply, 64, 0), 0u);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // let the late replies arrive
  ASSERT_EQ(echo(handle_, kOtherLoopback, &reply), 1u);
  EXPECT_EQ(text_of(reply.address), kOtherLoopback);
  ASSERT_EQ(echo(handle_, kOtherLoopback, &reply), 1u);
  EXPECT_EQ(text_of(reply.address), kOtherLoopback);
  EXPECT_EQ(icmp6_close(other), 1);
}

TEST_P(Icmp6ServiceTest, UnroutableDestinationGivesNoAnswer) {
  icmp6_echo_reply reply{};
  EXPECT_EQ(echo(handle_, "2001:db8::7", &reply, 64, 500), 0u);  // the namespace has no route there
}

TEST_P(Icmp6ServiceTest, RefusesRequestsItCannotSend) {
  icmp6_echo_reply reply{};
  const auto loopback = address_of("::1");
  EXPECT_EQ(icmp6_send_echo(-1, loopback.data(), 64, kData.data(), kData.size(), 100, &reply), 0u);
  EXPECT_EQ(icmp6_send_echo(0, loopback.data(), 64, kData.data(), kData.size(), 100, &reply), 0u);
  EXPECT_EQ(echo(handle_, "::1", &reply, 0), 0u);
  EXPECT_EQ(icmp6_send_echo(handle_, nullptr, 64, kData.data(), kData.size(), 100, &reply), 0u);
  EXPECT_EQ(icmp6_send_echo(handle_, loopback.data(), 64, nullptr, 8, 100, &reply), 0u);
  EXPECT_EQ(icmp6_send_echo(handle_, loopback.data(), 64, kData.data(), kData.size(), 100, nullptr), 0u);
  EXPECT_EQ(icmp6_close(-1), 0);
  EXPECT_EQ(icmp6_close(0), 0);
}

INSTANTIATE_TEST_SUITE_P(SocketKinds, Icmp6ServiceTest, testing::Bool(), [](const testing::TestParamInfo<bool> &info) {
  return info.param ? "PingSocket" : "RawSocket";
});

// ICMPv6 ping sockets are granted by the same ping_group_range as IPv4 ones.
TEST(UnprivilegedIcmp6ServiceTest, OrdinaryUserPingsOverIpv6ExactlyWhenItsGroupIsAdmitted) {
  const std::string reason = netns_testing::unavailable_reason();
  if (!reason.empty()) GTEST_SKIP() << reason;
  ASSERT_TRUE(netns_testing::open_ping_sockets());
  const int admitted = netns_testing::run_as_nobody([] {
    if (socket(AF_INET6, SOCK_RAW, IPPROTO_ICMPV6) >= 0) return 10;  // still privileged: proves nothing
    const intptr_t handle = icmp6_open();
    if (handle == -1) return 11;
    icmp6_echo_reply reply{};
    const bool answered = echo(handle, "::1", &reply) == 1 && text_of(reply.address) == "::1";
    icmp6_close(handle);
    return answered ? 0 : 12;
  });
  EXPECT_EQ(admitted, 0);
  ASSERT_TRUE(netns_testing::close_ping_sockets());
  EXPECT_EQ(netns_testing::run_as_nobody([] { return icmp6_open() == -1 ? 0 : 1; }), 0);
}

}  // namespace
