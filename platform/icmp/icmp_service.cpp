// The ICMP echo service on Linux sockets.
//
// Each handle owns one socket: an unprivileged ping socket when the kernel
// grants one, else a raw ICMP socket. Answers are matched to the request by
// identifier and sequence number (for routers' messages, those of the request
// they quote), so stale answers to earlier sends and packets meant for other
// sockets are passed over. On a ping socket the kernel puts the socket's port
// into the identifier field and routes only our own answers to us; routers'
// messages arrive on its error queue (IP_RECVERR). A raw socket sees every ICMP
// packet of the host and so identifies its requests by an identifier chosen
// per handle.
#include "icmp_service.h"

#include <arpa/inet.h>
#include <linux/errqueue.h>
#include <linux/icmp.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <new>
#include <vector>

namespace {

constexpr uint8_t kEchoReply = 0;
constexpr uint8_t kUnreachable = 3;
constexpr uint8_t kEchoRequest = 8;
constexpr uint8_t kTimeExceeded = 11;
constexpr size_t kIcmpHeader = 8;
constexpr size_t kMaxData = 65507 - kIcmpHeader;

struct Handle {
  int fd = -1;
  bool raw = false;
  uint16_t identifier = 0;  // as it stands in the packet (network byte order)
  uint16_t sequence = 0;    // host order; incremented for every send
};

// Where an answer is read from, and what the request it answers looked like.
struct Request {
  uint16_t identifier;  // network byte order
  uint16_t sequence;    // network byte order
  uint32_t destination;
};

using Clock = std::chrono::steady_clock;

uint16_t read16(const uint8_t *p) {
  uint16_t value;
  std::memcpy(&value, p, sizeof value);
  return value;
}

uint32_t read32(const uint8_t *p) {
  uint32_t value;
  std::memcpy(&value, p, sizeof value);
  return value;
}

uint16_t checksum(const uint8_t *bytes, size_t size) {
  uint32_t sum = 0;
  for (size_t i = 0; i + 1 < size; i += 2) sum += read16(bytes + i);
  if (size % 2 != 0) {
    uint8_t last[2] = {bytes[size - 1], 0};
    sum += read16(last);
  }
  while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
  return static_cast<uint16_t>(~sum);
}

// True when `icmp` (at least 8 bytes) is the header of our echo request.
bool is_our_request(const uint8_t *icmp, const Request &request) {
  return icmp[0] == kEchoRequest && read16(icmp + 4) == request.identifier && read16(icmp + 6) == request.sequence;
}

// Reads a packet of a raw socket (IP header first). True when it answers
// `request`; the answer is stored in `reply`.
bool read_raw_answer(const uint8_t *packet, size_t size, const Request &request, icmp_echo_reply *reply) {
  if (size < sizeof(iphdr)) return false;
  const size_t header = static_cast<size_t>(packet[0] & 0x0f) * 4;
  if (header < sizeof(iphdr) || size < header + kIcmpHeader) return false;
  const uint8_t *icmp = packet + header;
  const uint8_t type = icmp[0];
  if (type == kEchoReply) {
    if (read16(icmp + 4) != request.identifier || read16(icmp + 6) != request.sequence) return false;
  } else if (type == kTimeExceeded || type == kUnreachable) {
    // The message quotes our request's IP header and the first 8 bytes of
    // its ICMP header.
    const uint8_t *quoted = icmp + kIcmpHeader;
    const size_t quoted_size = size - header - kIcmpHeader;
    if (quoted_size < sizeof(iphdr)) return false;
    const size_t quoted_header = static_cast<size_t>(quoted[0] & 0x0f) * 4;
    if (quoted_header < sizeof(iphdr) || quoted_size < quoted_header + kIcmpHeader) return false;
    if (quoted[9] != IPPROTO_ICMP || read32(quoted + 16) != request.destination) return false;
    if (!is_our_request(quoted + quoted_header, request)) return false;
  } else {
    return false;
  }
  reply->address = read32(packet + 12);
  reply->type = type;
  reply->code = icmp[1];
  return true;
}

// Reads a packet of a ping socket (ICMP header first, the kernel has already
// checked the identifier).
bool read_ping_answer(const uint8_t *packet, size_t size, const sockaddr_in &from, const Request &request,
                      icmp_echo_reply *reply) {
  if (size < kIcmpHeader || packet[0] != kEchoReply || read16(packet + 6) != request.sequence) return false;
  reply->address = from.sin_addr.s_addr;
  reply->type = packet[0];
  reply->code = packet[1];
  return true;
}

// Drains a ping socket's error queue; true when one of its entries is a
// router's answer to `request`.
bool read_error_queue(int fd, const Request &request, icmp_echo_reply *reply) {
  bool found = false;
  for (;;) {
    uint8_t payload[576];
    alignas(cmsghdr) uint8_t control[512];
    sockaddr_in target{};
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
    if (found || static_cast<size_t>(size) < kIcmpHeader || !is_our_request(payload, request)) continue;
    for (cmsghdr *c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
      if (c->cmsg_level != SOL_IP || c->cmsg_type != IP_RECVERR) continue;
      sock_extended_err error;
      std::memcpy(&error, CMSG_DATA(c), sizeof error);
      if (error.ee_origin != SO_EE_ORIGIN_ICMP) continue;
      sockaddr_in offender;
      std::memcpy(&offender, SO_EE_OFFENDER(reinterpret_cast<sock_extended_err *>(CMSG_DATA(c))),
                  sizeof offender);
      reply->address = offender.sin_addr.s_addr;
      reply->type = error.ee_type;
      reply->code = error.ee_code;
      found = true;
    }
  }
}

int open_ping_socket(Handle *handle) {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
  if (fd < 0) return -1;
  const int on = 1;
  sockaddr_in local{};
  local.sin_family = AF_INET;
  socklen_t length = sizeof local;
  // Binding now fixes the port that the kernel uses as our identifier.
  if (setsockopt(fd, SOL_IP, IP_RECVERR, &on, sizeof on) != 0 ||
      bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr *>(&local), &length) != 0) {
    close(fd);
    return -1;
  }
  handle->identifier = local.sin_port;
  return fd;
}

int open_raw_socket(Handle *handle) {
  const int fd = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
  if (fd < 0) return -1;
  // Let only the answer types through; the filter names the blocked ones.
  icmp_filter filter{};
  filter.data = ~((1U << kEchoReply) | (1U << kUnreachable) | (1U << kTimeExceeded));
  setsockopt(fd, SOL_RAW, ICMP_FILTER, &filter, sizeof filter);
  // Every handle of every process sees all answers: give each handle an
  // identifier of its own.
  static std::atomic<uint16_t> next_identifier{static_cast<uint16_t>(getpid() * 2654435761U >> 16)};
  handle->identifier = htons(next_identifier.fetch_add(1));
  return fd;
}

}  // namespace

extern "C" {

intptr_t icmp_open(void) {
  Handle *handle = new (std::nothrow) Handle;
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

int icmp_close(intptr_t handle) {
  if (handle == -1 || handle == 0) return 0;
  Handle *h = reinterpret_cast<Handle *>(handle);
  const int closed = close(h->fd);
  delete h;
  return closed == 0 ? 1 : 0;
}

uint32_t icmp_send_echo(intptr_t handle, uint32_t destination, uint8_t ttl, const void *data, uint16_t data_size,
                        uint32_t timeout_ms, icmp_echo_reply *reply) {
  if (handle == -1 || handle == 0 || reply == nullptr || ttl == 0 || data_size > kMaxData) return 0;
  if (data == nullptr && data_size != 0) return 0;
  Handle *h = reinterpret_cast<Handle *>(handle);

  const int ttl_value = ttl;
  if (setsockopt(h->fd, SOL_IP, IP_TTL, &ttl_value, sizeof ttl_value) != 0) return 0;

  const Request request{h->identifier, htons(++h->sequence), destination};
  std::vector<uint8_t> packet(kIcmpHeader + data_size, 0);
  packet[0] = kEchoRequest;
  std::memcpy(&packet[4], &request.identifier, 2);
  std::memcpy(&packet[6], &request.sequence, 2);
  if (data_size != 0) std::memcpy(&packet[kIcmpHeader], data, data_size);
  const uint16_t sum = checksum(packet.data(), packet.size());
  std::memcpy(&packet[2], &sum, 2);

  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = destination;
  const Clock::time_point sent = Clock::now();
  const Clock::time_point deadline = sent + std::chrono::milliseconds(timeout_ms);
  if (sendto(h->fd, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to) < 0) return 0;

  icmp_echo_reply answer{};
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
      sockaddr_in from{};
      socklen_t from_size = sizeof from;
      const ssize_t size = recvfrom(h->fd, buffer.data(), buffer.size(), MSG_DONTWAIT,
                                    reinterpret_cast<sockaddr *>(&from), &from_size);
      if (size < 0) break;  // drained, or a socket error already read from the queue
      const size_t length = static_cast<size_t>(size);
      answered = h->raw ? read_raw_answer(buffer.data(), length, request, &answer)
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
