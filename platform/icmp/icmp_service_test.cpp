// The ICMP echo service on loopback of a private network namespace, through
// both of its socket kinds, as root and as an ordinary user.
#include "icmp_service.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "netns_testing.h"

namespace {

constexpr uint32_t kTimeoutMs = 5000;
const std::array<uint8_t, 64> kData = [] {
  std::array<uint8_t, 64> data;
  data.fill(0xAA);
  return data;
}();

uint32_t address_of(const char *text) {
  in_addr address{};
  inet_pton(AF_INET, text, &address);
  return address.s_addr;
}

uint32_t echo(intptr_t handle, const char *destination, icmp_echo_reply *reply, uint8_t ttl = 64,
              uint32_t timeout_ms = kTimeoutMs) {
  return icmp_send_echo(handle, address_of(destination), ttl, kData.data(), kData.size(), timeout_ms, reply);
}

bool ping_socket_available() {
  const int fd = socket(AF_INET, SOCK_DGRAM, IPPROTO_ICMP);
  if (fd < 0) return false;
  close(fd);
  return true;
}

// The processes this one has started and not yet reaped.
std::vector<pid_t> children() {
  std::vector<pid_t> found;
  for (const auto &task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream list(task.path() / "children");
    pid_t pid;
    while (list >> pid) found.push_back(pid);
  }
  return found;
}

// Runs each test once with ping sockets granted to every group (the service
// takes the unprivileged path) and once with them refused (the raw path).
class IcmpServiceTest : public testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    const std::string reason = netns_testing::unavailable_reason();
    if (!reason.empty()) GTEST_SKIP() << reason;
    const bool ping_sockets = GetParam();
    ASSERT_TRUE(ping_sockets ? netns_testing::open_ping_sockets() : netns_testing::close_ping_sockets());
    ASSERT_EQ(ping_socket_available(), ping_sockets);
    handle_ = icmp_open();
    ASSERT_NE(handle_, -1);
  }
  void TearDown() override {
    if (handle_ != -1) {
      EXPECT_EQ(icmp_close(handle_), 1);
    }
    EXPECT_TRUE(children().empty()) << "a closed handle's helper is left behind";
  }

  intptr_t handle_ = -1;
};

TEST_P(IcmpServiceTest, LoopbackAnswersWithAnEchoReplyFromItsAddress) {
  icmp_echo_reply reply{};
  ASSERT_EQ(echo(handle_, "127.0.0.1", &reply), 1u);
  EXPECT_EQ(reply.address, address_of("127.0.0.1"));
  EXPECT_EQ(reply.type, 0);
  EXPECT_EQ(reply.code, 0);
  EXPECT_LT(reply.round_trip_ms, kTimeoutMs);
}

// An answer that comes too late for its own send waits in the socket; the
// next send must pass over it and report its own destination.
TEST_P(IcmpServiceTest, LateAnswerToAnEarlierSendIsNotTakenForTheNextOne) {
  icmp_echo_reply reply{};
  EXPECT_EQ(echo(handle_, "127.0.0.1", &reply, 64, 0), 0u);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // let the late reply arrive
  ASSERT_EQ(echo(handle_, "127.0.0.2", &reply), 1u);
  EXPECT_EQ(reply.address, address_of("127.0.0.2"));
}

// A raw socket sees every echo reply of the host. Another handle's first
// reply carries the same sequence number as our first send: it waits in our
// socket and must be passed over.
TEST_P(IcmpServiceTest, ReplyToAnotherHandleWithTheSameSequenceIsNotTaken) {
  const intptr_t other = icmp_open();
  ASSERT_NE(other, -1);
  icmp_echo_reply reply{};
  EXPECT_EQ(echo(other, "127.0.0.1", &reply, 64, 0), 0u);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // let its reply arrive
  ASSERT_EQ(echo(handle_, "127.0.0.2", &reply), 1u);
  EXPECT_EQ(reply.address, address_of("127.0.0.2"));
  icmp_close(other);
}

TEST_P(IcmpServiceTest, ConcurrentPingsOnTwoThreadsNeverTakeEachOthersReplies) {
  constexpr int kRounds = 300;
  auto pinger = [](const char *destination, int *own, int *foreign) {
    const intptr_t handle = icmp_open();
    if (handle == -1) return;
    for (int i = 0; i < kRounds; ++i) {
      icmp_echo_reply reply{};
      if (echo(handle, destination, &reply) == 1) ++(reply.address == address_of(destination) ? *own : *foreign);
    }
    icmp_close(handle);
  };
  int own_a = 0, foreign_a = 0, own_b = 0, foreign_b = 0;
  std::thread a(pinger, "127.0.0.1", &own_a, &foreign_a);
  std::thread b(pinger, "127.0.0.2", &own_b, &foreign_b);
  a.join();
  b.join();
  EXPECT_EQ(own_a, kRounds);
  EXPECT_EQ(own_b, kRounds);
  EXPECT_EQ(foreign_a, 0);
  EXPECT_EQ(foreign_b, 0);
}

// A neighbour that swallows every packet: a veth link whose far end has no
// address, with the destination's link address fixed so nothing is asked.
TEST_P(IcmpServiceTest, SilentDestinationEndsTheWaitAtTheTimeoutWithNoAnswer) {
  const std::string setup =
      "ip link add qvs0 type veth peer name qvs1 && ip link set qvs1 up && ip link set qvs0 up && "
      "ip addr add 10.203.0.1/24 dev qvs0 && ip neigh replace 10.203.0.9 lladdr 02:00:00:00:00:09 dev qvs0";
  if (!netns_testing::shell("ip link show qvs0 >/dev/null 2>&1 || { " + setup + "; }")) {
    GTEST_SKIP() << "cannot build a silent link here";
  }
  icmp_echo_reply reply{7, 7, 7, 7};
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(echo(handle_, "10.203.0.9", &reply, 64, 200), 0u);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
  EXPECT_EQ(reply.address, 7u);  // untouched without an answer
}

TEST_P(IcmpServiceTest, UnroutableDestinationGivesNoAnswerWithoutWaiting) {
  icmp_echo_reply reply{};
  EXPECT_EQ(echo(handle_, "198.51.100.7", &reply), 0u);  // the namespace has no route there
}

TEST_P(IcmpServiceTest, RefusesRequestsItCannotSend) {
  icmp_echo_reply reply{};
  EXPECT_EQ(icmp_send_echo(-1, address_of("127.0.0.1"), 64, kData.data(), kData.size(), 100, &reply), 0u);
  EXPECT_EQ(echo(handle_, "127.0.0.1", &reply, 0), 0u);
  EXPECT_EQ(icmp_send_echo(handle_, address_of("127.0.0.1"), 64, nullptr, 8, 100, &reply), 0u);
  EXPECT_EQ(icmp_send_echo(handle_, address_of("127.0.0.1"), 64, kData.data(), kData.size(), 100, nullptr), 0u);
  EXPECT_EQ(icmp_close(-1), 0);
}

// Where ping sockets are refused the handle speaks to a helper process. One
// that dies gives "no answer" at once, never a hang, and is reaped.
TEST_P(IcmpServiceTest, DeadHelperGivesNoAnswerAndLeavesNoZombie) {
  const std::vector<pid_t> helpers = children();
  if (GetParam()) {
    EXPECT_TRUE(helpers.empty()) << "a ping socket needs no helper";
    return;
  }
  ASSERT_EQ(helpers.size(), 1u);
  icmp_echo_reply reply{};
  ASSERT_EQ(echo(handle_, "127.0.0.1", &reply), 1u);
  kill(helpers[0], SIGKILL);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(echo(handle_, "127.0.0.1", &reply, 64, 60000), 0u);
  EXPECT_EQ(echo(handle_, "127.0.0.1", &reply, 64, 60000), 0u);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1) << "the helper was not reaped";
  EXPECT_TRUE(children().empty());
}

INSTANTIATE_TEST_SUITE_P(SocketKinds, IcmpServiceTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool> &info) {
                           return info.param ? "PingSocket" : "RawSocket";
                         });

class UnprivilegedIcmpServiceTest : public testing::Test {
 protected:
  void SetUp() override {
    const std::string reason = netns_testing::unavailable_reason();
    if (!reason.empty()) GTEST_SKIP() << reason;
  }
};

// An ordinary user has no raw sockets; the service works for it exactly when
// ping_group_range admits its group.
TEST_F(UnprivilegedIcmpServiceTest, OrdinaryUserPingsThroughAPingSocketWhenItsGroupIsAdmitted) {
  ASSERT_TRUE(netns_testing::open_ping_sockets());
  const int result = netns_testing::run_as_nobody([] {
    if (socket(AF_INET, SOCK_RAW, IPPROTO_ICMP) >= 0) return 10;  // still privileged: the test proves nothing
    const intptr_t handle = icmp_open();
    if (handle == -1) return 11;
    icmp_echo_reply reply{};
    const bool answered = echo(handle, "127.0.0.1", &reply) == 1 && reply.address == address_of("127.0.0.1");
    icmp_close(handle);
    return answered ? 0 : 12;
  });
  EXPECT_EQ(result, 0);
}

TEST_F(UnprivilegedIcmpServiceTest, OrdinaryUserGetsNoHandleWhenItsGroupIsNotAdmitted) {
  ASSERT_TRUE(netns_testing::close_ping_sockets());
  EXPECT_EQ(netns_testing::run_as_nobody([] { return icmp_open() == -1 ? 0 : 1; }), 0);
}

}  // namespace
