// The ICMP echo service on loopback of a private network namespace, through
// both of its socket kinds, as root and as an ordinary user.
#include "icmp_service.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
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

// The processes this one (or process `parent`) has started and not yet reaped.
std::vector<pid_t> children(pid_t parent = 0) {
  std::vector<pid_t> found;
  const std::string process = parent == 0 ? "self" : std::to_string(parent);
  for (const auto &task : std::filesystem::directory_iterator("/proc/" + process + "/task")) {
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

INSTANTIATE_TEST_SUITE_P(SocketKinds, IcmpServiceTest, testing::Bool(), [](const testing::TestParamInfo<bool> &info) {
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

// Serves the helper on a Unix socket the way a systemd socket with
// Accept=yes does: a listening SOCK_SEQPACKET socket, and for each
// connection a helper with the connection as its descriptor 0 (run as root
// here, which raw sockets in this namespace need). Other kinds of server
// stand for the broken ones a client may meet.
class HelperServer {
 public:
  enum Kind {
    kServing,    // a helper per connection
    kHangingUp,  // accepts and closes at once
    kSilent,     // listens, never accepts: connections wait in the backlog
    kStream      // a stream socket: the wrong kind
  };

  HelperServer(const std::string &path, Kind kind) {
    listener_ = socket(AF_UNIX, (kind == kStream ? SOCK_STREAM : SOCK_SEQPACKET) | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        chmod(path.c_str(), 0666) != 0 || listen(listener_, 4) != 0) {
      return;
    }
    ready_ = true;
    if (kind == kSilent || kind == kStream) return;
    server_ = fork();
    if (server_ != 0) return;
    signal(SIGCHLD, SIG_IGN);  // helpers that end are reaped at once
    for (;;) {
      const int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) continue;
      if (kind == kServing && fork() == 0) {
        dup2(connection, 0);
        execl(ICMP_HELPER, ICMP_HELPER, nullptr);
        _exit(127);
      }
      close(connection);
    }
  }
  ~HelperServer() {
    if (server_ > 0) {
      kill(server_, SIGKILL);
      waitpid(server_, nullptr, 0);
    }
    if (listener_ >= 0) close(listener_);
  }
  bool ready() const { return ready_; }
  // The serving process, whose children the helpers are; -1 when none.
  pid_t pid() const { return server_; }

 private:
  int listener_ = -1;
  pid_t server_ = -1;
  bool ready_ = false;
};

// The service with QUORVEL_ICMP_HELPER_SOCKET naming a socket in a fresh
// folder that everyone may use; ping sockets refused unless a test opens them.
class ServedHelperTest : public testing::Test {
 protected:
  void SetUp() override {
    const std::string reason = netns_testing::unavailable_reason();
    if (!reason.empty()) GTEST_SKIP() << reason;
    ASSERT_TRUE(netns_testing::close_ping_sockets());
    char folder[] = "/tmp/icmp-served-helper.XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    folder_ = folder;
    ASSERT_EQ(chmod(folder, 0755), 0);
    path_ = folder_ + "/helper.sock";
    setenv("QUORVEL_ICMP_HELPER_SOCKET", path_.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("QUORVEL_ICMP_HELPER_SOCKET");
    if (!folder_.empty()) std::filesystem::remove_all(folder_);
  }

  std::string folder_;
  std::string path_;
};

// An ordinary user, denied ping sockets and raw sockets, pings through the
// served helper from two threads at once; it starts no helper of its own.
TEST_F(ServedHelperTest, OrdinaryUserPingsThroughTheServedHelperFromTwoThreads) {
  HelperServer server(path_, HelperServer::kServing);
  ASSERT_TRUE(server.ready());
  const int result = netns_testing::run_as_nobody([] {
    if (socket(AF_INET, SOCK_RAW, IPPROTO_ICMP) >= 0) return 10;  // still privileged: the test proves nothing
    std::atomic<int> failures{0};
    auto pinger = [&failures](const char *destination, uint8_t ttl) {
      const intptr_t handle = icmp_open();
      if (handle == -1 || !children().empty()) {
        ++failures;
        if (handle != -1) icmp_close(handle);
        return;
      }
      for (int i = 0; i < 100; ++i) {
        icmp_echo_reply reply{};
        if (echo(handle, destination, &reply, ttl) != 1 || reply.address != address_of(destination) ||
            reply.type != 0 || reply.code != 0) {
          ++failures;
        }
      }
      icmp_close(handle);
    };
    std::thread a(pinger, "127.0.0.1", 64);
    std::thread b(pinger, "127.0.0.2", 1);  // a trace's first hop: loopback answers at once
    a.join();
    b.join();
    return failures == 0 ? 0 : 11;
  });
  EXPECT_EQ(result, 0);
  // Their clients gone, the helpers end by themselves.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!children(server.pid()).empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(children(server.pid()).empty()) << "a helper outlived its connection";
}

// IPv6 handles reach the served helper the same way; it answers over its raw
// ICMPv6 socket.
TEST_F(ServedHelperTest, OrdinaryUserPingsOverIpv6ThroughTheServedHelper) {
  HelperServer server(path_, HelperServer::kServing);
  ASSERT_TRUE(server.ready());
  const int result = netns_testing::run_as_nobody([] {
    const intptr_t handle = icmp6_open();
    if (handle == -1) return 11;
    uint8_t loopback[16] = {};
    inet_pton(AF_INET6, "::1", loopback);
    icmp6_echo_reply reply{};
    const bool answered = icmp6_send_echo(handle, loopback, 64, kData.data(), kData.size(), kTimeoutMs, &reply) == 1 &&
                          std::memcmp(reply.address, loopback, sizeof loopback) == 0 && reply.type == 129;
    icmp6_close(handle);
    return answered ? 0 : 12;
  });
  EXPECT_EQ(result, 0);
}

// With the variable set, a socket that cannot serve gives no handle, within
// the few seconds of grace; the service then starts no helper of its own.
TEST_F(ServedHelperTest, SocketThatCannotServeGivesNoHandleWithinTheGrace) {
  struct Case {
    const char *name;
    std::function<std::unique_ptr<HelperServer>(const std::string &)> make;
  };
  const auto served = [](HelperServer::Kind kind) {
    return [kind](const std::string &path) { return std::make_unique<HelperServer>(path, kind); };
  };
  const std::vector<Case> cases = {
      {"no socket at the path", [](const std::string &) { return std::unique_ptr<HelperServer>(); }},
      {"a plain file at the path",
       [](const std::string &path) {
         std::ofstream(path) << "not a socket";
         return std::unique_ptr<HelperServer>();
       }},
      {"a server that hangs up", served(HelperServer::kHangingUp)},
      {"a server that never accepts", served(HelperServer::kSilent)},
      {"a stream socket", served(HelperServer::kStream)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(path_);
    const std::unique_ptr<HelperServer> server = c.make(path_);
    ASSERT_TRUE(server == nullptr || server->ready());
    const auto start = std::chrono::steady_clock::now();
    const intptr_t handle = icmp_open();
    EXPECT_EQ(handle, -1);
    if (handle != -1) icmp_close(handle);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    for (const pid_t child : children()) {
      std::error_code error;
      EXPECT_NE(std::filesystem::read_symlink("/proc/" + std::to_string(child) + "/exe", error),
                std::filesystem::canonical(ICMP_HELPER))
          << "a helper was started instead";
    }
  }
  const std::string too_long = "/tmp/" + std::string(120, 'x');
  setenv("QUORVEL_ICMP_HELPER_SOCKET", too_long.c_str(), 1);
  EXPECT_EQ(icmp_open(), -1);
}

// Ping sockets, where granted, come first: the socket is not even tried.
TEST_F(ServedHelperTest, PingSocketIsPreferredToTheServedHelper) {
  ASSERT_TRUE(netns_testing::open_ping_sockets());
  const intptr_t handle = icmp_open();
  ASSERT_NE(handle, -1);
  icmp_echo_reply reply{};
  EXPECT_EQ(echo(handle, "127.0.0.1", &reply), 1u);
  icmp_close(handle);
}

}  // namespace
