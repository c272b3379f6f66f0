/* libsondex-icmp.so: the ICMP echo service, plain C.
 *
 * The engine loads this library by file name at run time and looks the three
 * IPv4 entry points up by name, so their names and signatures are fixed; the
 * three IPv6 ones (icmp6_*) are looked up too, and a service without them
 * still serves IPv4. It sends one ICMP echo request at a time with a chosen
 * time-to-live and reports the first answer to that very request: the destination's echo reply, or a
 * router's time-exceeded or unreachable message quoting the request.
 *
 * Privilege: the caller needs none. An unprivileged ping socket is used when
 * the caller's group lies in net.ipv4.ping_group_range. Otherwise the echoes
 * go through quorvel-icmp-helper, which sends them through a raw socket:
 *   - When the environment variable QUORVEL_ICMP_HELPER_SOCKET is set and not
 *     empty, icmp_open connects to the SOCK_SEQPACKET Unix socket it names,
 *     where a service starts a helper holding CAP_NET_RAW for each connection
 *     (quorvel-icmp-helper.socket; the caller needs write access to the
 *     socket, e.g. its group). No helper is started then, and a socket that
 *     is missing, refused or silent makes icmp_open fail within a few
 *     seconds. The variable is ignored in a process started with privileges
 *     (secure mode).
 *   - Otherwise icmp_open starts the helper from this library's folder (it
 *     needs root or its file capability CAP_NET_RAW).
 * Through the helper, `data` is not sent as given: the echo carries
 * `data_size` bytes of a fixed pattern. icmp_open fails when neither a ping
 * socket nor a helper can be had. IPv6 handles (icmp6_open) take the same
 * ways: ICMPv6 ping sockets are granted by the same sysctl, and the helper
 * has a raw ICMPv6 socket too.
 *
 * Threads: a handle is used by one thread at a time; different handles may be
 * used on different threads at once and never see each other's answers. Each
 * handle has a helper of its own (a process it started, ended and reaped by
 * icmp_close, or a connection, closed by icmp_close). No call waits past its
 * time-out by more than a few seconds, even when the helper hangs or dies
 * (that send then reports no answer). */
#ifndef QUORVEL_PLATFORM_ICMP_SERVICE_H_
#define QUORVEL_PLATFORM_ICMP_SERVICE_H_

#include <stdint.h>

#if defined(ICMP_SERVICE_BUILDING)
#define ICMP_SERVICE_EXPORT __attribute__((visibility("default")))
#else
#define ICMP_SERVICE_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct icmp_echo_reply {
  uint32_t address;       /* replying IPv4 address, network byte order (first octet in the lowest byte) */
  uint32_t round_trip_ms; /* milliseconds from sending to the answer */
  uint8_t type;           /* ICMP type of the answer: 0 echo reply, 11 time exceeded, 3 unreachable */
  uint8_t code;
} icmp_echo_reply;

/* A new handle; -1 when no ICMP socket can be had. */
ICMP_SERVICE_EXPORT intptr_t icmp_open(void);
/* Releases a handle from icmp_open; 1 on success, 0 for -1. */
ICMP_SERVICE_EXPORT int icmp_close(intptr_t handle);
/* Sends one echo request carrying `data` to `destination` (network byte
 * order) with time-to-live `ttl` and waits at most `timeout_ms` for an answer
 * to it. Returns 1 when an answer was stored in *reply, 0 when none came in
 * time or the request could not be sent. */
ICMP_SERVICE_EXPORT uint32_t icmp_send_echo(intptr_t handle, uint32_t destination, uint8_t ttl, const void *data,
                                            uint16_t data_size, uint32_t timeout_ms, icmp_echo_reply *reply);

/* ICMPv6 echo: the same contract over IPv6, on handles of their own (an IPv4
 * handle given to icmp6_send_echo, or an IPv6 one to icmp_send_echo, sends
 * nothing and gives 0). */
typedef struct icmp6_echo_reply {
  uint8_t address[16];    /* replying IPv6 address, network byte order */
  uint32_t round_trip_ms; /* milliseconds from sending to the answer */
  uint8_t type;           /* ICMPv6 type of the answer: 129 echo reply, 3 time exceeded, 1 unreachable */
  uint8_t code;
} icmp6_echo_reply;

/* A new IPv6 handle; -1 when no ICMPv6 socket can be had. */
ICMP_SERVICE_EXPORT intptr_t icmp6_open(void);
/* Releases a handle from icmp6_open, as icmp_close does; 1 on success, 0 for -1. */
ICMP_SERVICE_EXPORT int icmp6_close(intptr_t handle);
/* As icmp_send_echo, to the 16-byte `destination` with hop limit
 * `hop_limit`. */
ICMP_SERVICE_EXPORT uint32_t icmp6_send_echo(intptr_t handle, const uint8_t destination[16], uint8_t hop_limit,
                                             const void *data, uint16_t data_size, uint32_t timeout_ms,
                                             icmp6_echo_reply *reply);

#ifdef __cplusplus
}
#endif

#endif /* QUORVEL_PLATFORM_ICMP_SERVICE_H_ */
