/* quorvel-icmp-helper: sends ICMP echo requests, through a raw socket, for
 * the one client at the other end of its descriptor 0, and nothing else.
 *
 * It is the only program of the package that may hold the raw-socket
 * capability: as a file capability, given by the package where ping sockets
 * are not open to all groups, when a program starts it with one end of a
 * socket pair; or as an ambient capability from quorvel-icmp-helper@.service,
 * which starts it for each connection accepted on quorvel-icmp-helper.socket.
 * Either way it serves whoever is at the other end and relies on nothing else
 * about its parent. It opens its raw sockets (ICMP, and ICMPv6 where the
 * kernel has IPv6) first and then drops every privilege before it reads a
 * byte from the channel; it reads no environment
 * variable and no file, links only the C library and never starts another
 * program. Its protocol is in icmp_helper_protocol.h: fixed records on a
 * SOCK_SEQPACKET socket at descriptor 0; anything malformed, and end-of-file
 * or a hang-up, ends it without sending anything more. */
#define _GNU_SOURCE
#include <errno.h>
#include <grp.h>
#include <linux/capability.h>
#include <linux/icmp.h>
#include <linux/securebits.h>
#include <netinet/icmp6.h>
#include <netinet/in.h>
#include <poll.h>
#include <stddef.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include "icmp_answer.h"
#include "icmp_helper_protocol.h"

enum { kChannel = 0, kIcmpHeader = 8, kEchoRequest = 8 };

static uint8_t request_packet[kIcmpHeader + ICMP_HELPER_MAX_PAYLOAD];
static uint8_t answer_packet[65536];

/* Gives up everything but the open raw socket: set-user-ID and set-group-ID
 * identities, supplementary groups, every capability (permitted, effective,
 * inheritable, ambient and, where allowed, the bounding set), root's special
 * treatment, and any way to gain privileges again. 0 on success. */
static int drop_privileges(void) {
  const uid_t uid = getuid();
  const gid_t gid = getgid();
  if (geteuid() == 0 && setgroups(0, NULL) != 0) return -1;
  if (setresgid(gid, gid, gid) != 0 || setresuid(uid, uid, uid) != 0) return -1;
  /* Dropping from the bounding set needs CAP_SETPCAP, which a file capability
   * of cap_net_raw alone does not give; without it the empty permitted set
   * below and no_new_privs already keep every capability out of reach. */
  for (int cap = 0; cap < 64; ++cap) {
    if (prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0 && errno != EPERM) break; /* EINVAL: past the last */
  }
  /* Root keeps no capability through setuid or exec either (ignored without CAP_SETPCAP). */
  prctl(PR_SET_SECUREBITS,
        SECBIT_NOROOT | SECBIT_NOROOT_LOCKED | SECBIT_NO_SETUID_FIXUP | SECBIT_NO_SETUID_FIXUP_LOCKED |
            SECBIT_KEEP_CAPS_LOCKED,
        0, 0, 0);
  if (prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) != 0 && errno != EINVAL) return -1;
  struct __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
  struct __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3];
  memset(data, 0, sizeof data);
  if (syscall(SYS_capset, &header, data) != 0) return -1;
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return -1;
  /* Checked, not assumed. */
  if (syscall(SYS_capget, &header, data) != 0) return -1;
  for (int i = 0; i < _LINUX_CAPABILITY_U32S_3; ++i) {
    if (data[i].permitted != 0 || data[i].effective != 0 || data[i].inheritable != 0) return -1;
  }
  return 0;
}

static int64_t now_us(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (int64_t)now.tv_sec * 1000000 + now.tv_nsec / 1000;
}

/* True when the record is a request this helper serves. */
static int well_formed(const icmp_helper_request *request) {
  static const uint8_t zeros[12];
  const int family_ok =
      request->family == ICMP_HELPER_FAMILY_IPV6 ||
      (request->family == ICMP_HELPER_FAMILY_IPV4 && memcmp(request->destination + 4, zeros, 12) == 0);
  return request->magic == ICMP_HELPER_MAGIC && request->version == ICMP_HELPER_VERSION && family_ok &&
         request->ttl != 0 && request->reserved == 0 && request->payload_size <= ICMP_HELPER_MAX_PAYLOAD;
}

/* The echo request of `request` into request_packet, with our identifier and
 * `sequence`; its size. The checksum is left 0 (the kernel fills it over
 * IPv6). */
static size_t build_request(const icmp_helper_request *request, uint8_t type, uint16_t identifier, uint16_t sequence) {
  const size_t size = kIcmpHeader + request->payload_size;
  memset(request_packet, 0, kIcmpHeader);
  memset(request_packet + kIcmpHeader, 0xAA, request->payload_size);
  request_packet[0] = type;
  memcpy(request_packet + 4, &identifier, 2);
  memcpy(request_packet + 6, &sequence, 2);
  return size;
}

/* Waits until `raw` is readable before `deadline` (microseconds of
 * now_us()). 1 readable, 0 the deadline passed, -1 the parent has gone: the
 * channel is watched for hang-ups only (events 0). */
static int wait_for_packet(int raw, int64_t deadline) {
  for (;;) {
    const int64_t left = deadline - now_us();
    if (left <= 0) return 0;
    struct pollfd watch[2] = {{raw, POLLIN, 0}, {kChannel, 0, 0}};
    const struct timespec wait = {(time_t)(left / 1000000), (long)(left % 1000000) * 1000};
    if (ppoll(watch, 2, &wait, NULL) <= 0) continue;
    if (watch[1].revents != 0) return -1;
    return 1;
  }
}

/* Throws away what the raw socket holds: none of it answers a request not
 * yet sent. A raw socket gets a copy of every answer on the host and is read
 * only while an echo is awaited, so between echoes others' answers pile up,
 * and once its buffer is full the kernel drops the next packet, which may
 * be ours. Bounded, so a flood cannot keep the helper here. */
static void discard_queued(int raw) {
  for (int i = 0; i < 4096; ++i) {
    if (recv(raw, answer_packet, sizeof answer_packet, MSG_DONTWAIT) < 0) return;
  }
}

/* Sends the `size` bytes of request_packet to the request's destination in
 * its family; the time sent in *sent_at and the end of the wait for the
 * answer in *deadline. 0 on success. */
static int send_request(int raw, const icmp_helper_request *request, size_t size, int64_t *sent_at, int64_t *deadline) {
  struct sockaddr_in to4;
  struct sockaddr_in6 to6;
  memset(&to4, 0, sizeof to4);
  memset(&to6, 0, sizeof to6);
  to4.sin_family = AF_INET;
  memcpy(&to4.sin_addr, request->destination, 4);
  to6.sin6_family = AF_INET6;
  memcpy(&to6.sin6_addr, request->destination, 16);
  const int ipv6 = request->family == ICMP_HELPER_FAMILY_IPV6;
  discard_queued(raw);
  *sent_at = now_us();
  *deadline = *sent_at + (int64_t)request->timeout_ms * 1000;
  const ssize_t sent = ipv6 ? sendto(raw, request_packet, size, 0, (const struct sockaddr *)&to6, sizeof to6)
                            : sendto(raw, request_packet, size, 0, (const struct sockaddr *)&to4, sizeof to4);
  return sent < 0 ? -1 : 0;
}

/* Fills the reply with an answer from the `address_size` bytes of `address`. */
static void store_answer(int64_t sent_at, const void *address, size_t address_size, uint8_t type, uint8_t code,
                         icmp_helper_reply *reply) {
  const int64_t round_trip = now_us() - sent_at;
  reply->status = ICMP_HELPER_ANSWERED;
  reply->round_trip_us = round_trip > UINT32_MAX ? UINT32_MAX : (uint32_t)round_trip;
  memcpy(reply->address, address, address_size);
  reply->type = type;
  reply->code = code;
}

/* Sends one echo and waits for its answer until the request's time-out.
 * Returns -1 when the parent has gone meanwhile. */
static int echo(int raw, const icmp_helper_request *request, icmp_sent_echo *sent, icmp_helper_reply *reply) {
  reply->status = ICMP_HELPER_NO_ANSWER;
  const int ttl = request->ttl;
  if (setsockopt(raw, SOL_IP, IP_TTL, &ttl, sizeof ttl) != 0) return 0;
  sent->sequence = htons((uint16_t)(ntohs(sent->sequence) + 1));
  memcpy(&sent->destination, request->destination, 4);

  const size_t size = build_request(request, kEchoRequest, sent->identifier, sent->sequence);
  const uint16_t sum = icmp_checksum(request_packet, size);
  memcpy(request_packet + 2, &sum, 2);

  int64_t sent_at, deadline;
  if (send_request(raw, request, size, &sent_at, &deadline) != 0) return 0;

  /* One packet per wake-up, the clock read every time: a stream of foreign
   * packets cannot stretch the wait past its deadline; a parent that has
   * gone ends the wait. */
  for (;;) {
    const int ready = wait_for_packet(raw, deadline);
    if (ready <= 0) return ready;
    const ssize_t got = recv(raw, answer_packet, sizeof answer_packet, MSG_DONTWAIT);
    icmp_answer answer;
    if (got < 0 || !icmp_match_answer(answer_packet, (size_t)got, sent, &answer)) continue;
    store_answer(sent_at, &answer.address, 4, answer.type, answer.code, reply);
    return 0;
  }
}

/* The same over IPv6 on the raw ICMPv6 socket, which hands over the sender
 * beside each packet and fills in the checksum itself. */
static int echo6(int raw, const icmp_helper_request *request, icmp6_sent_echo *sent, icmp_helper_reply *reply) {
  reply->status = ICMP_HELPER_NO_ANSWER;
  const int hops = request->ttl;
  if (raw < 0 || setsockopt(raw, IPPROTO_IPV6, IPV6_UNICAST_HOPS, &hops, sizeof hops) != 0) return 0;
  sent->sequence = htons((uint16_t)(ntohs(sent->sequence) + 1));
  memcpy(sent->destination, request->destination, 16);
  const size_t size = build_request(request, ICMP6_ECHO_REQUEST, sent->identifier, sent->sequence);

  int64_t sent_at, deadline;
  if (send_request(raw, request, size, &sent_at, &deadline) != 0) return 0;

  for (;;) {
    const int ready = wait_for_packet(raw, deadline);
    if (ready <= 0) return ready;
    struct sockaddr_in6 from;
    socklen_t from_size = sizeof from;
    const ssize_t got =
        recvfrom(raw, answer_packet, sizeof answer_packet, MSG_DONTWAIT, (struct sockaddr *)&from, &from_size);
    icmp6_answer answer;
    if (got < 0 || from_size < sizeof from ||
        !icmp6_match_answer(answer_packet, (size_t)got, from.sin6_addr.s6_addr, sent, &answer))
      continue;
    store_answer(sent_at, answer.address, 16, answer.type, answer.code, reply);
    return 0;
  }
}

static int send_reply(const icmp_helper_reply *reply) {
  return send(kChannel, reply, sizeof *reply, MSG_NOSIGNAL) == (ssize_t)sizeof *reply ? 0 : -1;
}

int main(void) {
  /* Only the channel and the standard streams are kept from the parent. */
  close_range(3, ~0U, 0);
  int type = 0;
  socklen_t type_size = sizeof type;
  if (getsockopt(kChannel, SOL_SOCKET, SO_TYPE, &type, &type_size) != 0 || type != SOCK_SEQPACKET) return 2;

  const int raw = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
  if (raw < 0) return 1;
  /* -1 where the kernel has no IPv6: IPv6 requests then go unanswered. */
  const int raw6 = socket(AF_INET6, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMPV6);
  if (drop_privileges() != 0) return 1;
  /* Only the answer types reach the socket; the filter names the blocked ones. */
  struct icmp_filter filter = {~((1U << ICMP_ECHOREPLY) | (1U << ICMP_DEST_UNREACH) | (1U << ICMP_TIME_EXCEEDED))};
  setsockopt(raw, SOL_RAW, ICMP_FILTER, &filter, sizeof filter);
  if (raw6 >= 0) {
    struct icmp6_filter filter6;
    ICMP6_FILTER_SETBLOCKALL(&filter6);
    ICMP6_FILTER_SETPASS(ICMP6_ECHO_REPLY, &filter6);
    ICMP6_FILTER_SETPASS(ICMP6_DST_UNREACH, &filter6);
    ICMP6_FILTER_SETPASS(ICMP6_TIME_EXCEEDED, &filter6);
    setsockopt(raw6, IPPROTO_ICMPV6, ICMP6_FILTER, &filter6, sizeof filter6);
  }

  /* Every raw socket of the host sees every echo reply: an identifier that
   * others cannot guess keeps their replies apart from ours and makes forged
   * ones miss. */
  icmp_sent_echo sent;
  memset(&sent, 0, sizeof sent);
  if (getrandom(&sent, 4, 0) != 4) return 1;
  icmp6_sent_echo sent6;
  memset(&sent6, 0, sizeof sent6);
  if (getrandom(&sent6, 4, 0) != 4) return 1;

  icmp_helper_reply reply;
  memset(&reply, 0, sizeof reply);
  reply.magic = ICMP_HELPER_MAGIC;
  reply.version = ICMP_HELPER_VERSION;
  reply.family = ICMP_HELPER_FAMILY_IPV4;
  reply.status = ICMP_HELPER_READY;
  if (send_reply(&reply) != 0) return 1;

  for (;;) {
    icmp_helper_request request;
    /* MSG_TRUNC gives the whole message's size, so a longer one is caught. */
    const ssize_t got = recv(kChannel, &request, sizeof request, MSG_TRUNC);
    if (got < 0 && errno == EINTR) continue;
    if (got == 0) return 0;
    if (got != (ssize_t)sizeof request || !well_formed(&request)) return 2;
    memset(&reply.round_trip_us, 0, sizeof reply - offsetof(icmp_helper_reply, round_trip_us));
    reply.id = request.id;
    reply.family = request.family;
    const int served = request.family == ICMP_HELPER_FAMILY_IPV6 ? echo6(raw6, &request, &sent6, &reply)
                                                                 : echo(raw, &request, &sent, &reply);
    if (served != 0) return 0;
    if (send_reply(&reply) != 0) return 0;
  }
}
