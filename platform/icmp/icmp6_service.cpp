// The ICMPv6 echo entry points of the service on Linux sockets.
//
// As for IPv4, a handle owns one socket: an unprivileged ICMPv6 ping socket
// when the kernel grants one (net.ipv4.ping_group_range governs both
// families), else a raw ICMPv6 socket. The kernel computes the ICMPv6
// checksum on both kinds. Answers are matched to the request by identifier and
// sequence number (for routers' messages, those of the request they quote);
// routers' messages reach a ping socket on its error queue (IPV6_RECVERR), a
// raw socket directly. Neither kind hands over the IPv6 header: the replier's
// address comes with the packet.
#include <arpa/inet.h>
#include <linux/errqueue.h>
#include <netinet/icmp6.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <new>
#include <vector>

#include "icmp_service.h"

namespace {

constexpr uint8_t kUnreachable = 1;
constexpr uint8_t kTimeExceeded = 3;
constexpr uint8_t kEchoRequest = 128;
constexpr uint8_t kEchoReply = 129;
constexpr uint8_t kNextHeaderIcmp6 = 58;
constexpr size_t kIcmpHeader = 8;
constexpr size_t kIpv6Header = 40;
constexpr size_t kMaxData = 65527 - kIcmpHeader;

struct Handle6 {
  int fd = -1;
  bool raw = false;
  uint16_t identifier = 0;  // as it stands in the packet (network byte order)
  uint16_t sequence = 0;    // host order; incremented for every send
};

struct Request6 {
  uint16_t identifier;  // network byte order
  uint16_t sequence;    // network byte order
  uint8_t destination[16];
};

using Clock = std::chrono::steady_clock;

uint16_t read16(const uint8_t *p) {
  uint16_t value;
  std::memcpy(&value, p, sizeof value);
  return value;
}

// True when `icmp` (at least 8 bytes) is the header of our echo request. A
// ping socket's kernel writes its own identifier, so only a raw socket's is
// compared.
bool is_our_request(const uint8_t *icmp, const Request6 &request, bool check_identifier) {
  return icmp[0] == kEchoRequest && (!check_identifier || read16(icmp + 4) == request.identifier) &&
         read16(icmp + 6) == request.sequence;
}

void store_answer(const uint8_t *from, const uint8_t *icmp, icmp6_echo_reply *reply) {
  std::memcpy(reply->address, from, sizeof reply->address);
  reply->type = icmp[0];
  reply->code = icmp[1];
}

// Reads a packet of a raw socket (ICMPv6 header first). True when it answers
// `request`.
bool read_raw_answer(const uint8_t *packet, size_t size, const sockaddr_in6 &from, const Request6 &request,
                     icmp6_echo_reply *reply) {
  if (size < kIcmpHeader) return false;
  const uint8_t type = packet[0];
  if (type == kEchoReply) {
    if (read16(packet + 4) != request.identifier || read16(packet + 6) != request.sequence) return false;
  } else if (type == kTimeExceeded || type == kUnreachable) {
    // The message quotes our request's IPv6 header and its ICMPv6 header.
    if (size < kIcmpHeader + kIpv6Header + kIcmpHeader) return false;
    const uint8_t *quoted = packet + kIcmpHeader;
    if (quoted[6] != kNextHeaderIcmp6 || std::memcmp(quoted + 24, request.destination, 16) != 0) return false;
    if (!is_our_request(quoted + kIpv6Header, request, true)) return false;
  } else {
    return false;
  }
  store_answer(from.sin6_addr.s6_addr, packet, reply);
  return true;
}

// Reads a packet of a ping socket (the kernel has already checked the
// identifier).
bool read_ping_answer(const uint8_t *packet, size_t size, const sockaddr_in6 &from, const Request6 &request,
                      icmp6_echo_reply *reply) {
  if (size < kIcmpHeader || packet[0] != kEchoReply || read16(packet + 6) != request.sequence) return false;
  store_answer(from.sin6_addr.s6_addr, packet, reply);
  return true;
}

// Drains a ping socket's error queue; true when one of its entries is a
// router's answer to `request`.
bool read_error_queue(int fd, const Request6 &request, icmp6_echo_reply *reply) {
  bool found = false;
  for (;;) {
    uint8_t payload[1280];
    alignas(cmsghdr) uint8_t control[512];
    sockaddr_in6 target{};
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
    if (found || static_cast<size_t>(size) < kIcmpHeader || !is_our_request(payload, request, false)) continue;
    for (cmsghdr *c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
      if (c->cmsg_level != SOL_IPV6 || c->cmsg_type != IPV6_RECVERR) continue;
      sock_extended_err error;
      std::memcpy(&error, CMSG_DATA(c), sizeof error);
      if (error.ee_origin != SO_EE_ORIGIN_ICMP6) continue;
      sockaddr_in6 offender;
      std::memcpy(&offender, SO_EE_OFFENDER(reinterpret_cast<sock_extended_err *>(CMSG_DATA(c))),
                  sizeof offender);
      std::memcpy(reply->address, offender.sin6_addr.s6_addr, sizeof reply->address);
      reply->type = error.ee_type;
      reply->code = error.ee_code;
      found = true;
    }
  }
}

int open_ping_socket(Handle6 *handle) {
  const int fd = socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMPV6);
  if (fd < 0) return -1;
  const int on = 1;
  sockaddr_in6 local{};
  local.sin6_family = AF_INET6;
  socklen_t length = sizeof local;
  // Binding now fixes the port that the kernel uses as our identifier.
  if (setsockopt(fd, SOL_IPV6, IPV6_RECVERR, &on, sizeof on) != 0 ||
      bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr *>(&local), &length) != 0) {
    close(fd);
    return -1;
  }
  handle->identifier = local.sin6_port;
  return fd;
}

int open_raw_socket(Handle6 *handle) {
  const int fd = socket(AF_INET6, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMPV6);
  if (fd < 0) return -1;
  icmp6_filter filter;
  ICMP6_FILTER_SETBLOCKALL(&filter);
  ICMP6_FILTER_SETPASS(kEchoReply, &filter);
  ICMP6_FILTER_SETPASS(kTimeExceeded, &filter);
  ICMP6_FILTER_SETPASS(kUnreachable, &filter);
  setsockopt(fd, IPPROTO_ICMPV6, ICMP6_FILTER, &filter, sizeof filter);
  // Every raw handle of every process sees all answers: give each handle an
  // identifier of its own.
  static std::atomic<uint16_t> next_identifier{static_cast<uint16_t>(getpid() * 2246822519U >> 16)};
  handle->identifier = htons(next_identifier.fetch_add(1));
  return fd;
}

bool valid(intptr_t handle) { return handle != -1 && handle != 0; }

}  // namespace

extern "C" {

intptr_t icmp6_open(void) {
  Handle6 *handle = new (std::nothrow) Handle6;
  if (handle == nullptr) return -1;
  handle->fd = open_ping_socket(handle);
  if (handle->fd < 0) {
    handle->fd = open_raw_socket(handle);
    handle->raw = true;
  }
  if (handle->fd < 0) {
    delete handle;
    return -1;
  }
  return reinterpret_cast<intptr_t>(handle);
}

int icmp6_close(intptr_t handle) {
  if (!valid(handle)) return 0;
  Handle6 *h = reinterpret_cast<Handle6 *>(handle);
  const int closed = close(h->fd);
  delete h;
  return closed == 0 ? 1 : 0;
}

uint32_t icmp6_send_echo(intptr_t handle, const uint8_t destination[16], uint8_t hop_limit, const void *data,
                         uint16_t data_size, uint32_t timeout_ms, icmp6_echo_reply *reply) {
  if (!valid(handle) || destination == nullptr || reply == nullptr || hop_limit == 0 || data_size > kMaxData) return 0;
  if (data == nullptr && data_size != 0) return 0;
  Handle6 *h = reinterpret_cast<Handle6 *>(handle);

  const int hops = hop_limit;
  if (setsockopt(h->fd, SOL_IPV6, IPV6_UNICAST_HOPS, &hops, sizeof hops) != 0) return 0;

  Request6 request{h->identifier, htons(++h->sequence), {}};
  std::memcpy(request.destination, destination, sizeof request.destination);
  std::vector<uint8_t> packet(kIcmpHeader + data_size, 0);
  packet[0] = kEchoRequest;
  std::memcpy(&packet[4], &request.identifier, 2);
  std::memcpy(&packet[6], &request.sequence, 2);
  if (data_size != 0) std::memcpy(&packet[kIcmpHeader], data, data_size);

  sockaddr_in6 to{};
  to.sin6_family = AF_INET6;
  std::memcpy(to.sin6_addr.s6_addr, destination, sizeof to.sin6_addr.s6_addr);
  const Clock::time_point sent = Clock::now();
  const Clock::time_point deadline = sent + std::chrono::milliseconds(timeout_ms);
  if (sendto(h->fd, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to) < 0) return 0;

  icmp6_echo_reply answer{};
  std::vector<uint8_t> buffer(65536);
  for (;;) {
    const Clock::time_point now = Clock::now();
    if (now >= deadline) return 0;
    const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - now);
    timespec wait{static_cast<time_t>(left.count() / 1000000000), static_cast<long>(left.count() % 1000000000)};
    pollfd watch{h->fd, POLLIN, 0};
    if (ppoll(&watch, 1, &wait, nullptr) <= 0) continue;  // time-out or signal: the clock decides

    bool answered = false;
    if ((watch.revents & POLLERR) != 0) answered = read_error_queue(h->fd, request, &answer);
    while (!answered && (watch.revents & POLLIN) != 0) {
      sockaddr_in6 from{};
      socklen_t from_size = sizeof from;
      const ssize_t size = recvfrom(h->fd, buffer.data(), buffer.size(), MSG_DONTWAIT,
                                    reinterpret_cast<sockaddr *>(&from), &from_size);
      if (size < 0) break;  // drained, or a socket error already read from the queue
      const size_t length = static_cast<size_t>(size);
      answered = h->raw ? read_raw_answer(buffer.data(), length, from, request, &answer)
                        : read_ping_answer(buffer.data(), length, from, request, &answer);
    }
    if (answered) {
      const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent);
      answer.round_trip_ms = static_cast<uint32_t>(elapsed.count());
      *reply = answer;
      return 1;
    }
  }
}

}  // extern "C"
