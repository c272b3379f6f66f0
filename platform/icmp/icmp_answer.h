/* Recognising the answer to one ICMP echo request among the packets that a
 * raw ICMP socket reads. A raw socket sees every ICMP packet of the host, so
 * anyone who can send packets here can try to pass one off as our answer;
 * what counts is decided in one place. Plain C, no state: used by
 * quorvel-icmp-helper and tested on its own. */
#ifndef QUORVEL_PLATFORM_ICMP_ANSWER_H_
#define QUORVEL_PLATFORM_ICMP_ANSWER_H_

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* What our echo request looked like, all in network byte order. */
typedef struct icmp_sent_echo {
  uint16_t identifier;
  uint16_t sequence;
  uint32_t destination;
} icmp_sent_echo;

typedef struct icmp_answer {
  uint32_t address; /* the sender of the answer, network byte order */
  uint8_t type;     /* 0 echo reply, 3 unreachable, 11 time exceeded */
  uint8_t code;
} icmp_answer;

/* `packet` is `size` bytes as a raw socket reads them, IP header first.
 * Returns 1 and fills *answer when it answers `sent`: an echo reply from the
 * very address pinged with our identifier and sequence number, or an
 * unreachable or time-exceeded message that quotes our request (protocol,
 * destination, identifier and sequence). Returns 0 for anything else,
 * truncated packets included; *answer is then untouched. */
int icmp_match_answer(const uint8_t *packet, size_t size, const icmp_sent_echo *sent, icmp_answer *answer);

/* The same over IPv6. */
typedef struct icmp6_sent_echo {
  uint16_t identifier;
  uint16_t sequence;
  uint8_t destination[16];
} icmp6_sent_echo;

typedef struct icmp6_answer {
  uint8_t address[16]; /* the sender of the answer */
  uint8_t type;        /* 129 echo reply, 1 unreachable, 3 time exceeded */
  uint8_t code;
} icmp6_answer;

/* `packet` is `size` bytes as a raw ICMPv6 socket reads them (ICMPv6 header
 * first: the kernel keeps the IPv6 header) and `source` their sender.
 * Returns 1 and fills *answer when it answers `sent`: an echo reply from the
 * very address pinged with our identifier and sequence number, or an
 * unreachable or time-exceeded message that quotes our request (next header
 * ICMPv6, destination, identifier and sequence). Returns 0 for anything
 * else; *answer is then untouched. */
int icmp6_match_answer(const uint8_t *packet, size_t size, const uint8_t source[16], const icmp6_sent_echo *sent,
                       icmp6_answer *answer);

/* The Internet checksum of `size` bytes, ready to store as it is. */
uint16_t icmp_checksum(const uint8_t *bytes, size_t size);

#ifdef __cplusplus
}
#endif

#endif /* QUORVEL_PLATFORM_ICMP_ANSWER_H_ */
