// The ICMP echo service on Linux sockets.
//
// Each handle owns either an unprivileged ping socket, when the kernel grants
// one, or a channel to a quorvel-icmp-helper process of its own that does the
// echo through a raw socket (the only program that may hold the raw-socket
// capability; see icmp_helper_protocol.h): one it started, or one a system
// service started for its connection to QUORVEL_ICMP_HELPER_SOCKET. Answers
// are matched to the request by identifier, sequence number and the address
// pinged (for routers' messages, those of the request they quote), so stale
// answers to earlier sends and packets meant for other sockets are passed
// over. On a ping socket the kernel puts the socket's port into the
// identifier field and routes only our own answers to us; routers' messages
// arrive on its error queue (IP_RECVERR). IPv6 handles work the same way
// with ICMPv6 ping sockets (granted by the same net.ipv4.ping_group_range,
// IPV6_RECVERR) or the helper's raw ICMPv6 socket.
#include "icmp_service.h"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <linux/errqueue.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "icmp_answer.h"
#include "icmp_helper_protocol.h"

namespace {

constexpr uint8_t kEchoReply = 0;
constexpr uint8_t kEchoRequest = 8;
constexpr size_t kIcmpHeader = 8;
constexpr size_t kMaxData = ICMP_HELPER_MAX_PAYLOAD;
// How long a helper may take to start, and to answer beyond the echo's own
// time-out, before it counts as broken: generous, for a machine under load.
constexpr std::chrono::milliseconds kHelperGrace{5000};
constexpr char kHelperSocketVariable[] = "QUORVEL_ICMP_HELPER_SOCKET";

using Clock = std::chrono::steady_clock;

struct Handle {
  bool ipv6 = false;
  bool through_helper = false;
  int fd = -1;              // the ping socket, or the channel to the helper
  pid_t helper = -1;        // the helper process, while it lives, when this handle started it
  uint16_t identifier = 0;  // ping socket: as it stands in the packet (network byte order)
  uint16_t sequence = 0;    // ping socket: host order; incremented for every send
  uint32_t request_id = 0;  // helper: of the latest request
};

uint16_t read16(const uint8_t *p) {
  uint16_t value;
  std::memcpy(&value, p, sizeof value);
  return value;
}

// True when `icmp` (at least 8 bytes) is the header of our echo request.
template <typename Family>
bool is_our_request(const uint8_t *icmp, const typename Family::Sent &request) {
  return icmp[0] == Family::kRequest && read16(icmp + 4) == request.identifier && read16(icmp + 6) == request.sequence;
}

// The Linux ping socket of each family: how its echo request and reply look
// and where its routers' messages arrive.
struct Ipv4 {
  using Address = sockaddr_in;
  using Sent = icmp_sent_echo;
  static constexpr int kFamily = AF_INET;
  static constexpr int kProtocol = IPPROTO_ICMP;
  static constexpr int kLevel = SOL_IP;
  static constexpr int kHopOption = IP_TTL;
  static constexpr int kErrorOption = IP_RECVERR;
  static constexpr uint8_t kErrorOrigin = SO_EE_ORIGIN_ICMP;
  static constexpr uint8_t kRequest = kEchoRequest;
  static constexpr uint8_t kReply = kEchoReply;
  static uint16_t &port(Address &a) { return a.sin_port; }
  static bool is_destination(const Address &a, const Sent &sent) { return a.sin_addr.s_addr == sent.destination; }
  static void set_destination(Address &a, const Sent &sent) { a.sin_addr.s_addr = sent.destination; }
  static void store(const Address &from, const uint8_t *type_code, icmp_echo_reply *reply) {
    reply->address = from.sin_addr.s_addr;
    reply->type = type_code[0];
    reply->code = type_code[1];
  }
};

struct Ipv6 {
  using Address = sockaddr_in6;
  using Sent = icmp6_sent_echo;
  static constexpr int kFamily = AF_INET6;
  static constexpr int kProtocol = IPPROTO_ICMPV6;
  static constexpr int kLevel = SOL_IPV6;
  static constexpr int kHopOption = IPV6_UNICAST_HOPS;
  static constexpr int kErrorOption = IPV6_RECVERR;
  static constexpr uint8_t kErrorOrigin = SO_EE_ORIGIN_ICMP6;
  static constexpr uint8_t kRequest = 128;
  static constexpr uint8_t kReply = 129;
  static uint16_t &port(Address &a) { return a.sin6_port; }
  static bool is_destination(const Address &a, const Sent &sent) {
    return std::memcmp(a.sin6_addr.s6_addr, sent.destination, 16) == 0;
  }
  static void set_destination(Address &a, const Sent &sent) { std::memcpy(a.sin6_addr.s6_addr, sent.destination, 16); }
  static void store(const Address &from, const uint8_t *type_code, icmp6_echo_reply *reply) {
    std::memcpy(reply->address, from.sin6_addr.s6_addr, 16);
    reply->type = type_code[0];
    reply->code = type_code[1];
  }
};

// Reads a packet of a ping socket (ICMP header first, the kernel has already
// checked the identifier).
template <typename Family, typename Reply>
bool read_ping_answer(const uint8_t *packet, size_t size, const typename Family::Address &from,
                      const typename Family::Sent &request, Reply *reply) {
  if (size < kIcmpHeader || packet[0] != Family::kReply || read16(packet + 6) != request.sequence ||
      !Family::is_destination(from, request)) {
    return false;
  }
  Family::store(from, packet, reply);
  return true;
}

// Drains a ping socket's error queue; true when one of its entries is a
// router's answer to `request`.
template <typename Family, typename Reply>
bool read_error_queue(int fd, const typename Family::Sent &request, Reply *reply) {
  bool found = false;
  for (;;) {
    uint8_t payload[576];
    alignas(cmsghdr) uint8_t control[512];
    typename Family::Address target{};
    iovec io{payload, sizeof payload};
    msghdr message{};
    message.msg_name = &target;
    message.msg_namelen = sizeof target;
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t size = recvmsg(fd, &message, MSG_ERRQUEUE | MSG_DONTWAIT);
    if (size < 0) {
      // Nothing queued: clear a pending socket error so polling calms down.
      int error = 0;
      socklen_t length = sizeof error;
      getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
      return found;
    }
    if (found || static_cast<size_t>(size) < kIcmpHeader || !is_our_request<Family>(payload, request) ||
        !Family::is_destination(target, request)) {
      continue;
    }
    for (cmsghdr *c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
      if (c->cmsg_level != Family::kLevel || c->cmsg_type != Family::kErrorOption) continue;
      sock_extended_err error;
      std::memcpy(&error, CMSG_DATA(c), sizeof error);
      if (error.ee_origin != Family::kErrorOrigin) continue;
      typename Family::Address offender;
      std::memcpy(&offender, SO_EE_OFFENDER(reinterpret_cast<sock_extended_err *>(CMSG_DATA(c))), sizeof offender);
      const uint8_t type_code[2] = {error.ee_type, error.ee_code};
      Family::store(offender, type_code, reply);
      found = true;
    }
  }
}

template <typename Family>
bool open_ping_socket(Handle *handle) {
  const int fd = socket(Family::kFamily, SOCK_DGRAM | SOCK_CLOEXEC, Family::kProtocol);
  if (fd < 0) return false;
  const int on = 1;
  typename Family::Address local{};
  const sa_family_t family = Family::kFamily;  // the first field of both address kinds
  std::memcpy(&local, &family, sizeof family);
  socklen_t length = sizeof local;
  // Binding now fixes the port that the kernel uses as our identifier.
  if (setsockopt(fd, Family::kLevel, Family::kErrorOption, &on, sizeof on) != 0 ||
      bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr *>(&local), &length) != 0) {
    close(fd);
    return false;
  }
  handle->fd = fd;
  handle->identifier = Family::port(local);
  return true;
}

// Waits until `fd` is readable or `deadline` passes; false on the latter.
bool wait_readable(int fd, Clock::time_point deadline) {
  for (;;) {
    const Clock::time_point now = Clock::now();
    if (now >= deadline) return false;
    const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - now);
    timespec wait{static_cast<time_t>(left.count() / 1000000000), static_cast<long>(left.count() % 1000000000)};
    pollfd watch{fd, POLLIN, 0};
    if (ppoll(&watch, 1, &wait, nullptr) > 0) return true;  // readable, or hung up: the read tells
  }
}

// Ends the handle's helper, if any, and reaps it, so no zombie is left.
void stop_helper(Handle *handle) {
  if (handle->fd >= 0) close(handle->fd);
  handle->fd = -1;
  if (handle->helper <= 0) return;
  kill(handle->helper, SIGKILL);
  while (waitpid(handle->helper, nullptr, 0) < 0 && errno == EINTR) {
  }
  handle->helper = -1;
}

// Reads one reply record of the helper. False when the helper has gone or
// broke the protocol (a reply of another family than `family` included).
bool read_helper_reply(int fd, uint16_t family, icmp_helper_reply *reply) {
  ssize_t got;
  do {
    got = recv(fd, reply, sizeof *reply, MSG_TRUNC | MSG_DONTWAIT);
  } while (got < 0 && errno == EINTR);
  return got == static_cast<ssize_t>(sizeof *reply) && reply->magic == ICMP_HELPER_MAGIC &&
         reply->version == ICMP_HELPER_VERSION && reply->family == family;
}

// The helper program lies beside this library, wherever it was installed or built.
std::string helper_path() {
  Dl_info info;
  if (dladdr(reinterpret_cast<void *>(&icmp_open), &info) == 0 || info.dli_fname == nullptr) return "";
  std::string path(info.dli_fname);
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  return path.replace(slash + 1, std::string::npos, ICMP_HELPER_FILE);
}

// Waits for the ready record of the helper at the other end of handle->fd;
// on failure the helper is stopped. False when no raw socket is there.
bool await_ready(Handle *handle, Clock::time_point deadline) {
  icmp_helper_reply ready{};
  if (!wait_readable(handle->fd, deadline) || !read_helper_reply(handle->fd, ICMP_HELPER_FAMILY_IPV4, &ready) ||
      ready.status != ICMP_HELPER_READY) {
    stop_helper(handle);
    return false;
  }
  return true;
}

// Starts a helper of the handle's own. posix_spawn rather than fork: the
// caller may be a large program with many threads.
bool spawn_helper(Handle *handle) {
  const std::string path = helper_path();
  int ends[2];
  if (path.empty() || socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  // The helper's end becomes its descriptor 0 (dup2 clears close-on-exec).
  posix_spawn_file_actions_adddup2(&actions, ends[1], 0);
  // It starts with no blocked signals, whatever the calling thread blocks.
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  char *const arguments[] = {const_cast<char *>(path.c_str()), nullptr};
  char *const environment[] = {nullptr};
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, path.c_str(), &actions, &attributes, arguments, environment);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  close(ends[1]);
  if (spawned != 0) {
    close(ends[0]);
    return false;
  }
  handle->fd = ends[0];
  handle->helper = pid;
  return await_ready(handle, Clock::now() + kHelperGrace);
}

// Connects to a helper served on the Unix socket at `path` (a system
// service starts one per connection). The connection waits no longer than
// the grace: a full backlog or a server that never answers gives up then.
bool connect_helper(Handle *handle, const char *path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const size_t length = std::strlen(path);
  if (length >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path, length);
  const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const Clock::time_point deadline = Clock::now() + kHelperGrace;
  const auto grace = std::chrono::duration_cast<std::chrono::seconds>(kHelperGrace);
  // Bounds a blocking connect, and every later send, as well.
  const timeval limit{static_cast<time_t>(grace.count()), 0};
  if (setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) != 0 ||
      connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
    close(fd);
    return false;
  }
  handle->fd = fd;
  return await_ready(handle, deadline);
}

// The handle's helper: the served one named by QUORVEL_ICMP_HELPER_SOCKET
// when set and not empty (and then no other), else one started for the handle.
bool start_helper(Handle *handle) {
  handle->through_helper = true;
  // secure_getenv: a program started with privileges takes no socket from its caller.
  const char *served = secure_getenv(kHelperSocketVariable);
  return served != nullptr && *served != '\0' ? connect_helper(handle, served) : spawn_helper(handle);
}

// Sends one echo through the handle's helper: `destination` is 16 bytes in
// the helper's form for `family`. True when *answer holds the answer.
bool echo_through_helper(Handle *h, uint16_t family, const uint8_t *destination, uint8_t ttl, uint16_t data_size,
                         uint32_t timeout_ms, icmp_helper_reply *answer) {
  if (h->fd < 0) return false;  // the helper broke earlier
  icmp_helper_request request{};
  request.magic = ICMP_HELPER_MAGIC;
  request.version = ICMP_HELPER_VERSION;
  request.family = family;
  request.id = ++h->request_id;
  request.timeout_ms = timeout_ms;
  std::memcpy(request.destination, destination, sizeof request.destination);
  request.payload_size = data_size;
  request.ttl = ttl;
  if (send(h->fd, &request, sizeof request, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof request)) {
    stop_helper(h);
    return false;
  }
  // The helper keeps the time-out itself; the grace only covers a helper
  // that has stopped working. A reply to an earlier request whose wait ran
  // out here is passed over.
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms) + kHelperGrace;
  for (;;) {
    if (!wait_readable(h->fd, deadline)) return false;
    if (!read_helper_reply(h->fd, family, answer)) {
      stop_helper(h);
      return false;
    }
    if (answer->id == request.id) return answer->status == ICMP_HELPER_ANSWERED;
  }
}

// Copies the helper's answer into the caller's reply of either family.
template <typename Reply>
void take_helper_answer(const icmp_helper_reply &answer, Reply *reply) {
  std::memcpy(&reply->address, answer.address, sizeof reply->address);
  reply->round_trip_ms = answer.round_trip_us / 1000;
  reply->type = answer.type;
  reply->code = answer.code;
}

// The echo itself on a ping socket of `Family`; `request` holds the
// destination and receives our identifier and the next sequence number.
template <typename Family, typename Reply>
uint32_t echo_through_ping_socket(Handle *h, typename Family::Sent request, uint8_t ttl, const void *data,
                                  uint16_t data_size, uint32_t timeout_ms, Reply *reply) {
  const int ttl_value = ttl;
  if (setsockopt(h->fd, Family::kLevel, Family::kHopOption, &ttl_value, sizeof ttl_value) != 0) return 0;

  request.identifier = h->identifier;
  request.sequence = htons(++h->sequence);
  std::vector<uint8_t> packet(kIcmpHeader + data_size, 0);
  packet[0] = Family::kRequest;
  std::memcpy(&packet[4], &request.identifier, 2);
  std::memcpy(&packet[6], &request.sequence, 2);
  if (data_size != 0) std::memcpy(&packet[kIcmpHeader], data, data_size);
  // The kernel fills in an ICMPv6 checksum itself.
  if (Family::kFamily == AF_INET) {
    const uint16_t sum = icmp_checksum(packet.data(), packet.size());
    std::memcpy(&packet[2], &sum, 2);
  }

  typename Family::Address to{};
  const sa_family_t family = Family::kFamily;
  std::memcpy(&to, &family, sizeof family);
  Family::set_destination(to, request);
  const Clock::time_point sent = Clock::now();
  const Clock::time_point deadline = sent + std::chrono::milliseconds(timeout_ms);
  if (sendto(h->fd, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to) < 0) return 0;

  Reply answer{};
  std::vector<uint8_t> buffer(65536);
  // One packet per wake-up, the clock read every time, so a stream of
  // packets cannot stretch the wait past its deadline.
  for (;;) {
    if (!wait_readable(h->fd, deadline)) return 0;
    bool answered = read_error_queue<Family>(h->fd, request, &answer);
    if (!answered) {
      typename Family::Address from{};
      socklen_t from_size = sizeof from;
      const ssize_t size =
          recvfrom(h->fd, buffer.data(), buffer.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr *>(&from), &from_size);
      answered =
          size >= 0 && read_ping_answer<Family>(buffer.data(), static_cast<size_t>(size), from, request, &answer);
    }
    if (answered) {
      const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent);
      answer.round_trip_ms = static_cast<uint32_t>(elapsed.count());
      *reply = answer;
      return 1;
    }
  }
}

// A new handle of `Family`: a ping socket, else a helper.
template <typename Family>
intptr_t open_handle() {
  Handle *handle = new (std::nothrow) Handle;
  if (handle == nullptr) return -1;
  handle->ipv6 = Family::kFamily == AF_INET6;
  if (!open_ping_socket<Family>(handle) && !start_helper(handle)) {
    delete handle;
    return -1;
  }
  return reinterpret_cast<intptr_t>(handle);
}

// The handle behind `handle` when it is one of `ipv6`'s family and the
// request can be sent; else null.
Handle *usable_handle(intptr_t handle, bool ipv6, const void *reply, const void *data, uint16_t data_size,
                      uint8_t ttl) {
  if (handle == -1 || handle == 0 || reply == nullptr || ttl == 0 || data_size > kMaxData) return nullptr;
  if (data == nullptr && data_size != 0) return nullptr;
  Handle *h = reinterpret_cast<Handle *>(handle);
  return h->ipv6 == ipv6 ? h : nullptr;
}

}  // namespace

extern "C" {

intptr_t icmp_open(void) { return open_handle<Ipv4>(); }

intptr_t icmp6_open(void) { return open_handle<Ipv6>(); }

int icmp_close(intptr_t handle) {
  if (handle == -1 || handle == 0) return 0;
  Handle *h = reinterpret_cast<Handle *>(handle);
  stop_helper(h);
  delete h;
  return 1;
}

int icmp6_close(intptr_t handle) { return icmp_close(handle); }

uint32_t icmp_send_echo(intptr_t handle, uint32_t destination, uint8_t ttl, const void *data, uint16_t data_size,
                        uint32_t timeout_ms, icmp_echo_reply *reply) {
  Handle *h = usable_handle(handle, false, reply, data, data_size, ttl);
  if (h == nullptr) return 0;
  if (!h->through_helper) {
    return echo_through_ping_socket<Ipv4>(h, icmp_sent_echo{0, 0, destination}, ttl, data, data_size, timeout_ms,
                                          reply);
  }
  uint8_t address[16] = {};
  std::memcpy(address, &destination, sizeof destination);
  icmp_helper_reply answer{};
  if (!echo_through_helper(h, ICMP_HELPER_FAMILY_IPV4, address, ttl, data_size, timeout_ms, &answer)) return 0;
  take_helper_answer(answer, reply);
  return 1;
}

uint32_t icmp6_send_echo(intptr_t handle, const uint8_t destination[16], uint8_t hop_limit, const void *data,
                         uint16_t data_size, uint32_t timeout_ms, icmp6_echo_reply *reply) {
  Handle *h = usable_handle(handle, true, reply, data, data_size, hop_limit);
  if (h == nullptr || destination == nullptr) return 0;
  if (!h->through_helper) {
    icmp6_sent_echo request{};
    std::memcpy(request.destination, destination, sizeof request.destination);
    return echo_through_ping_socket<Ipv6>(h, request, hop_limit, data, data_size, timeout_ms, reply);
  }
  icmp_helper_reply answer{};
  if (!echo_through_helper(h, ICMP_HELPER_FAMILY_IPV6, destination, hop_limit, data_size, timeout_ms, &answer)) {
    return 0;
  }
  take_helper_answer(answer, reply);
  return 1;
}

}  // extern "C"
