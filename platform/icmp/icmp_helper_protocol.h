/* The records that libsondex-icmp.so and quorvel-icmp-helper exchange.
 *
 * The helper is the one program of the package that may hold the raw-socket
 * capability. Its client speaks to it only through a SOCK_SEQPACKET socket
 * that is its standard input (descriptor 0): one end of a socket pair when
 * the client starts it, or a connection accepted on
 * quorvel-icmp-helper.socket when systemd starts it for that connection:
 *
 *   1. The helper opens its raw ICMP socket, drops every privilege, and
 *      sends one ready record: an icmp_helper_reply with id 0 and status
 *      ICMP_HELPER_READY. When it cannot open the socket it ends without
 *      sending anything, so the parent reads end-of-file instead.
 *   2. The parent sends one icmp_helper_request per message. The helper
 *      sends the echo, waits for the answer and sends back one
 *      icmp_helper_reply with the request's id. Requests are served one at a
 *      time, in order.
 *   3. A message that is not exactly one request (wrong size, wrong magic or
 *      version, a family it does not handle, a reserved byte that is not 0,
 *      a time-to-live of 0, a payload that does not fit in one packet) ends
 *      the helper without sending anything. So does end-of-file: the client
 *      closed its end or died.
 *
 * Both sides run on the same machine from the same build: fields are in the
 * machine's byte order, except the addresses, which are in network byte
 * order as on the wire. An ICMP_HELPER_FAMILY_IPV4 address stands in the
 * first four bytes, the rest zero; an ICMP_HELPER_FAMILY_IPV6 one takes all
 * 16. A reply carries its request's family (the ready record IPv4). A helper
 * that could not open its raw ICMPv6 socket (IPv6 disabled) answers every
 * IPv6 request with ICMP_HELPER_NO_ANSWER. */
#ifndef QUORVEL_PLATFORM_ICMP_HELPER_PROTOCOL_H_
#define QUORVEL_PLATFORM_ICMP_HELPER_PROTOCOL_H_

#include <assert.h>
#include <stdint.h>

#define ICMP_HELPER_FILE "quorvel-icmp-helper"
#define ICMP_HELPER_MAGIC 0x31484951u /* "QIH1" in the bytes of a little-endian machine */
#define ICMP_HELPER_VERSION 1
#define ICMP_HELPER_FAMILY_IPV4 4
#define ICMP_HELPER_FAMILY_IPV6 6
/* Largest echo payload of both families: an IPv4 packet of 65535 bytes less
 * the IP and ICMP headers. */
#define ICMP_HELPER_MAX_PAYLOAD (65535 - 20 - 8)

enum icmp_helper_status {
  ICMP_HELPER_ANSWERED = 0,  /* type, code, address and round trip hold the answer */
  ICMP_HELPER_NO_ANSWER = 1, /* none came in time, or the echo could not be sent */
  ICMP_HELPER_READY = 2      /* the first record: the helper waits for requests */
};

typedef struct icmp_helper_request {
  uint32_t magic;      /* ICMP_HELPER_MAGIC */
  uint16_t version;    /* ICMP_HELPER_VERSION */
  uint16_t family;     /* ICMP_HELPER_FAMILY_IPV4 or ICMP_HELPER_FAMILY_IPV6 */
  uint32_t id;         /* chosen by the parent, returned in the reply */
  uint32_t timeout_ms; /* longest wait for the answer after sending */
  uint8_t destination[16];
  uint16_t payload_size; /* bytes after the ICMP header, at most ICMP_HELPER_MAX_PAYLOAD */
  uint8_t ttl;           /* 1 to 255; the hop limit over IPv6 */
  uint8_t reserved;      /* 0 */
} icmp_helper_request;

typedef struct icmp_helper_reply {
  uint32_t magic;
  uint16_t version;
  uint16_t family;
  uint32_t id;            /* the request's */
  uint32_t status;        /* an icmp_helper_status */
  uint32_t round_trip_us; /* microseconds from sending to the answer */
  uint8_t address[16];    /* the replying address */
  uint8_t type;           /* ICMP type of the answer: 0, 3 or 11; over IPv6 129, 1 or 3 */
  uint8_t code;
  uint8_t reserved[2];
} icmp_helper_reply;

static_assert(sizeof(icmp_helper_request) == 36, "the request record has no padding");
static_assert(sizeof(icmp_helper_reply) == 40, "the reply record has no padding");

#endif /* QUORVEL_PLATFORM_ICMP_HELPER_PROTOCOL_H_ */
