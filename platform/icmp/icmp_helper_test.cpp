// quorvel-icmp-helper driven directly over its channel, in a private network
// namespace: what it answers, what it gives up, and that anything unexpected
// ends it without an echo leaving.
#include <arpa/inet.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "icmp_answer.h"
#include "icmp_helper_protocol.h"
#include "netns_testing.h"

namespace {

using namespace std::chrono_literals;

uint32_t address_of(const char *text) {
  in_addr address{};
  inet_pton(AF_INET, text, &address);
  return address.s_addr;
}

// Echo requests this namespace has sent (Icmp OutEchos of /proc/net/snmp).
long echoes_sent() {
  std::ifstream snmp("/proc/net/snmp");
  std::string names, values;
  while (std::getline(snmp, names)) {
    if (names.rfind("Icmp: ", 0) != 0 || !std::getline(snmp, values)) continue;
    std::istringstream n(names), v(values);
    std::string name, value;
    while (n >> name && v >> value) {
      if (name == "OutEchos") return std::stol(value);
    }
  }
  return -1;
}

icmp_helper_request request_to(const char *destination, uint32_t id, uint32_t timeout_ms = 5000) {
  icmp_helper_request request{};
  request.magic = ICMP_HELPER_MAGIC;
  request.version = ICMP_HELPER_VERSION;
  request.family = ICMP_HELPER_FAMILY_IPV4;
  request.id = id;
  request.timeout_ms = timeout_ms;
  const uint32_t address = address_of(destination);
  std::memcpy(request.destination, &address, 4);
  request.payload_size = 56;
  request.ttl = 64;
  return request;
}

// One helper process, its channel in the given socket type as descriptor 0.
class Helper {
 public:
  explicit Helper(int channel_type = SOCK_SEQPACKET) {
    int ends[2];
    if (socketpair(AF_UNIX, channel_type | SOCK_CLOEXEC, 0, ends) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 0);
    char *const arguments[] = {const_cast<char *>(ICMP_HELPER), nullptr};
    char *const environment[] = {nullptr};
    if (posix_spawn(&pid_, ICMP_HELPER, &actions, nullptr, arguments, environment) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(ends[1]);
    channel_ = ends[0];
  }
  ~Helper() {
    close_channel();
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  pid_t pid() const { return pid_; }
  void close_channel() {
    if (channel_ >= 0) close(channel_);
    channel_ = -1;
  }

  bool send_bytes(const void *bytes, size_t size) {
    return send(channel_, bytes, size, MSG_NOSIGNAL) == static_cast<ssize_t>(size);
  }
  bool send_request(const icmp_helper_request &request) { return send_bytes(&request, sizeof request); }

  // The size of the next message, 0 at end-of-file, -1 when none came in time.
  ssize_t receive(icmp_helper_reply *reply, std::chrono::milliseconds wait = 10s) {
    pollfd watch{channel_, POLLIN, 0};
    if (poll(&watch, 1, static_cast<int>(wait.count())) <= 0) return -1;
    return recv(channel_, reply, sizeof *reply, MSG_TRUNC);
  }

  // The helper's exit status, or -1 when it has not ended within `wait`.
  int exit_status(std::chrono::milliseconds wait = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(5ms);
    }
    return -1;
  }

 private:
  pid_t pid_ = -1;
  int channel_ = -1;
};

class IcmpHelperTest : public testing::Test {
 protected:
  void SetUp() override {
    const std::string reason = netns_testing::unavailable_reason();
    if (!reason.empty()) GTEST_SKIP() << reason;
    // The helper never needs them; refusing them shows it does not lean on them.
    ASSERT_TRUE(netns_testing::close_ping_sockets());
  }

  // Starts a helper and reads its ready record.
  void start(Helper &helper) {
    ASSERT_GT(helper.pid(), 0);
    icmp_helper_reply ready{};
    ASSERT_EQ(helper.receive(&ready), static_cast<ssize_t>(sizeof ready));
    EXPECT_EQ(ready.magic, ICMP_HELPER_MAGIC);
    EXPECT_EQ(ready.status, static_cast<uint32_t>(ICMP_HELPER_READY));
    EXPECT_EQ(ready.id, 0u);
  }
};

// A silent host, kSilentHost: a veth link (qvh0, 10.204.0.1) whose far end
// (qvh1) has no address and answers nothing, the host's link address fixed
// so that nothing is asked.
constexpr char kSilentHost[] = "10.204.0.9";
bool make_silent_link() {
  return netns_testing::shell(
      "ip link show qvh0 >/dev/null 2>&1 || { ip link add qvh0 type veth peer name qvh1 && "
      "ip link set qvh1 up && ip link set qvh0 up && ip addr add 10.204.0.1/24 dev qvh0 && "
      "ip neigh replace 10.204.0.9 lladdr 02:00:00:00:00:09 dev qvh0; }");
}

// What the helper's echo request looked like on the wire.
struct SeenEcho {
  uint16_t identifier = 0;  // network byte order
  uint16_t sequence = 0;    // network byte order
};

// Watches the far end of the silent link for the helper's echo request.
class LinkWatch {
 public:
  LinkWatch() : fd_(socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, htons(ETH_P_IP))) {
    sockaddr_ll link{};
    link.sll_family = AF_PACKET;
    link.sll_protocol = htons(ETH_P_IP);
    link.sll_ifindex = static_cast<int>(if_nametoindex("qvh1"));
    if (fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr *>(&link), sizeof link) != 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~LinkWatch() {
    if (fd_ >= 0) close(fd_);
  }
  bool ready() const { return fd_ >= 0; }

  // The next echo request to the silent host, if one passes within 5 s.
  bool next_echo(SeenEcho *seen) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    uint8_t packet[2048];
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd watch{fd_, POLLIN, 0};
      if (poll(&watch, 1, 100) <= 0) continue;
      const ssize_t size = recv(fd_, packet, sizeof packet, 0);
      if (size < 28 || packet[9] != IPPROTO_ICMP) continue;
      const size_t header = static_cast<size_t>(packet[0] & 0x0f) * 4;
      uint32_t to;
      std::memcpy(&to, packet + 16, 4);
      if (static_cast<size_t>(size) < header + 8 || to != address_of(kSilentHost) || packet[header] != 8) continue;
      std::memcpy(&seen->identifier, packet + header + 4, 2);
      std::memcpy(&seen->sequence, packet + header + 6, 2);
      return true;
    }
    return false;
  }

 private:
  int fd_;
};

// Sends an echo reply with the given identifier and sequence, claiming to
// come from `source`, to this host; the helper's raw socket sees it as it
// would see a real one.
bool forge_echo_reply(int raw, const char *source, const SeenEcho &echo) {
  uint8_t packet[28] = {0x45, 0, 0, 28, 0, 0, 0, 0, 64, IPPROTO_ICMP};
  const uint32_t from = address_of(source), to = address_of("10.204.0.1");
  std::memcpy(packet + 12, &from, 4);
  std::memcpy(packet + 16, &to, 4);
  uint8_t *icmp = packet + 20;  // type 0, code 0
  std::memcpy(icmp + 4, &echo.identifier, 2);
  std::memcpy(icmp + 6, &echo.sequence, 2);
  const uint16_t sum = icmp_checksum(icmp, 8);
  std::memcpy(icmp + 2, &sum, 2);
  sockaddr_in destination{};
  destination.sin_family = AF_INET;
  destination.sin_addr.s_addr = to;
  return sendto(raw, packet, sizeof packet, 0, reinterpret_cast<sockaddr *>(&destination), sizeof destination) ==
         static_cast<ssize_t>(sizeof packet);
}

// Replies that claim to answer our echo but come from another address are
// passed over, however many keep coming, and the wait still ends on time;
// the same reply from the address pinged is taken, which shows that the
// forgeries did reach the helper.
TEST_F(IcmpHelperTest, ForgedEchoRepliesFromAnotherAddressAreIgnoredAndTheWaitKeepsItsDeadline) {
  if (!make_silent_link()) GTEST_SKIP() << "cannot build a silent link here";
  LinkWatch watch;
  const int raw = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_RAW);
  ASSERT_TRUE(watch.ready());
  ASSERT_GE(raw, 0);
  Helper helper;
  start(helper);

  constexpr uint32_t kTimeoutMs = 500;
  ASSERT_TRUE(helper.send_request(request_to(kSilentHost, 1, kTimeoutMs)));
  const auto sent = std::chrono::steady_clock::now();
  SeenEcho echo;
  ASSERT_TRUE(watch.next_echo(&echo));
  icmp_helper_reply reply{};
  int forged = 0;
  ssize_t got = -1;
  while (got < 0 && std::chrono::steady_clock::now() - sent < 10s) {
    for (int i = 0; i < 50; ++i) forged += forge_echo_reply(raw, "203.0.113.66", echo) ? 1 : 0;
    got = helper.receive(&reply, 0ms);
  }
  const auto waited = std::chrono::steady_clock::now() - sent;
  ASSERT_EQ(got, static_cast<ssize_t>(sizeof reply));
  EXPECT_GT(forged, 100);
  EXPECT_EQ(reply.status, static_cast<uint32_t>(ICMP_HELPER_NO_ANSWER));
  EXPECT_GE(waited, std::chrono::milliseconds(kTimeoutMs));
  EXPECT_LT(waited, 3s) << "the stream of forgeries stretched the wait";

  ASSERT_TRUE(helper.send_request(request_to(kSilentHost, 2, 5000)));
  ASSERT_TRUE(watch.next_echo(&echo));
  ASSERT_TRUE(forge_echo_reply(raw, kSilentHost, echo));
  ASSERT_EQ(helper.receive(&reply), static_cast<ssize_t>(sizeof reply));
  EXPECT_EQ(reply.status, static_cast<uint32_t>(ICMP_HELPER_ANSWERED));
  uint32_t from;
  std::memcpy(&from, reply.address, 4);
  EXPECT_EQ(from, address_of(kSilentHost));
  close(raw);
}

std::string status_field(pid_t pid, const std::string &name) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(name + ":", 0) == 0) return line.substr(line.find_first_not_of(" \t", name.size() + 1));
  }
  return "";
}

// Started as root here, it is the strongest case: everything must go.
TEST_F(IcmpHelperTest, HoldsNoPrivilegeOnceReady) {
  Helper helper;
  start(helper);
  for (const char *field : {"CapInh", "CapPrm", "CapEff", "CapBnd", "CapAmb"}) {
    EXPECT_EQ(status_field(helper.pid(), field), "0000000000000000") << field;
  }
  EXPECT_EQ(status_field(helper.pid(), "NoNewPrivs"), "1");
}

TEST_F(IcmpHelperTest, AnswersEachRequestWithItsIdAndEndsWhenTheChannelCloses) {
  Helper helper;
  start(helper);
  ASSERT_TRUE(helper.send_request(request_to("127.0.0.1", 41)));
  icmp_helper_reply reply{};
  ASSERT_EQ(helper.receive(&reply), static_cast<ssize_t>(sizeof reply));
  EXPECT_EQ(reply.id, 41u);
  EXPECT_EQ(reply.status, static_cast<uint32_t>(ICMP_HELPER_ANSWERED));
  uint32_t from;
  std::memcpy(&from, reply.address, 4);
  EXPECT_EQ(from, address_of("127.0.0.1"));
  EXPECT_EQ(reply.type, 0);
  EXPECT_LT(reply.round_trip_us, 5000000u);

  // No route there: the send fails, and the reply says so at once.
  ASSERT_TRUE(helper.send_request(request_to("198.51.100.7", 42)));
  ASSERT_EQ(helper.receive(&reply), static_cast<ssize_t>(sizeof reply));
  EXPECT_EQ(reply.id, 42u);
  EXPECT_EQ(reply.status, static_cast<uint32_t>(ICMP_HELPER_NO_ANSWER));

  const long sent = echoes_sent();
  helper.close_channel();
  EXPECT_EQ(helper.exit_status(), 0);
  EXPECT_EQ(echoes_sent(), sent);
}

// IPv6 requests go through the helper's raw ICMPv6 socket: an echo of ::1
// answered with an echo reply (129) from ::1, each reply in its request's
// family, IPv4 still served between them.
TEST_F(IcmpHelperTest, AnswersIpv6RequestsInTheirFamily) {
  Helper helper;
  start(helper);
  icmp_helper_request six = request_to("127.0.0.1", 51);
  six.family = ICMP_HELPER_FAMILY_IPV6;
  std::memset(six.destination, 0, sizeof six.destination);
  ASSERT_EQ(inet_pton(AF_INET6, "::1", six.destination), 1);
  const struct {
    icmp_helper_request request;
    uint16_t family;
    uint8_t type;
  } cases[] = {{six, ICMP_HELPER_FAMILY_IPV6, 129}, {request_to("127.0.0.1", 52), ICMP_HELPER_FAMILY_IPV4, 0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.request.id);
    ASSERT_TRUE(helper.send_request(c.request));
    icmp_helper_reply reply{};
    ASSERT_EQ(helper.receive(&reply), static_cast<ssize_t>(sizeof reply));
    EXPECT_EQ(reply.id, c.request.id);
    EXPECT_EQ(reply.family, c.family);
    EXPECT_EQ(reply.status, static_cast<uint32_t>(ICMP_HELPER_ANSWERED));
    EXPECT_EQ(std::memcmp(reply.address, c.request.destination, sizeof reply.address), 0);
    EXPECT_EQ(reply.type, c.type);
  }
}

// A parent that goes away while the helper waits for an answer does not
// leave it waiting out the time-out.
TEST_F(IcmpHelperTest, EndsDuringAWaitWhenTheChannelCloses) {
  if (!make_silent_link()) GTEST_SKIP() << "cannot build a silent link here";
  Helper helper;
  start(helper);
  ASSERT_TRUE(helper.send_request(request_to("10.204.0.9", 1, 60000)));
  std::this_thread::sleep_for(100ms);
  helper.close_channel();
  EXPECT_EQ(helper.exit_status(5s), 0);
}

struct Malformed {
  std::string name;
  std::function<std::string()> message;
};

std::string bytes_of(const icmp_helper_request &request) {
  return std::string(reinterpret_cast<const char *>(&request), sizeof request);
}

std::string changed(const std::function<void(icmp_helper_request &)> &change) {
  icmp_helper_request request = request_to("127.0.0.1", 9);
  change(request);
  return bytes_of(request);
}

class MalformedRequestTest : public IcmpHelperTest, public testing::WithParamInterface<Malformed> {};

TEST_P(MalformedRequestTest, EndsTheHelperWithoutSendingAnything) {
  Helper helper;
  start(helper);
  const long sent = echoes_sent();
  const std::string message = GetParam().message();
  ASSERT_TRUE(helper.send_bytes(message.data(), message.size()));
  icmp_helper_reply reply{};
  EXPECT_EQ(helper.receive(&reply), 0) << "expected end-of-file, not a reply";
  EXPECT_EQ(helper.exit_status(), 2);
  EXPECT_EQ(echoes_sent(), sent);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, MalformedRequestTest,
    testing::Values(
        Malformed{"Garbled", [] { return std::string(sizeof(icmp_helper_request), '\x5a'); }},
        Malformed{"OneByteShort", [] { return bytes_of(request_to("127.0.0.1", 9)).substr(1); }},
        Malformed{"OneByteLong", [] { return bytes_of(request_to("127.0.0.1", 9)) + '\0'; }},
        Malformed{"OneByte", [] { return std::string(1, '\0'); }},
        Malformed{"WrongMagic", [] { return changed([](icmp_helper_request &r) { r.magic ^= 1; }); }},
        Malformed{"WrongVersion", [] { return changed([](icmp_helper_request &r) { r.version = 2; }); }},
        Malformed{"UnknownFamily", [] { return changed([](icmp_helper_request &r) { r.family = 5; }); }},
        Malformed{"Ipv4AddressWithATail",
                  [] { return changed([](icmp_helper_request &r) { r.destination[15] = 1; }); }},
        Malformed{"TtlZero", [] { return changed([](icmp_helper_request &r) { r.ttl = 0; }); }},
        Malformed{"ReservedByteSet", [] { return changed([](icmp_helper_request &r) { r.reserved = 1; }); }},
        Malformed{
            "PayloadLargerThanAPacket",
            [] { return changed([](icmp_helper_request &r) { r.payload_size = ICMP_HELPER_MAX_PAYLOAD + 1; }); }}),
    [](const testing::TestParamInfo<Malformed> &info) { return info.param.name; });

// A pipe or stream keeps no message boundaries, so sizes could not be checked.
TEST_F(IcmpHelperTest, RefusesAChannelWithoutMessageBoundaries) {
  const long sent = echoes_sent();
  Helper helper(SOCK_STREAM);
  ASSERT_GT(helper.pid(), 0);
  icmp_helper_reply reply{};
  EXPECT_EQ(helper.receive(&reply), 0);
  EXPECT_EQ(helper.exit_status(), 2);
  EXPECT_EQ(echoes_sent(), sent);
}

}  // namespace
