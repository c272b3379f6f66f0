#include "icmp_answer.h"

#include <netinet/in.h>
#include <string.h>

enum { kEchoReply = 0, kUnreachable = 3, kEchoRequest = 8, kTimeExceeded = 11 };
enum { kIpHeader = 20, kIcmpHeader = 8 };

static uint16_t read16(const uint8_t *p) {
  uint16_t value;
  memcpy(&value, p, sizeof value);
  return value;
}

static uint32_t read32(const uint8_t *p) {
  uint32_t value;
  memcpy(&value, p, sizeof value);
  return value;
}

/* The length of the IP header that starts `size` bytes at `ip`, or 0 when
 * it is not a whole IPv4 header followed by at least an ICMP header. */
static size_t ip_header_length(const uint8_t *ip, size_t size) {
  if (size < kIpHeader || (ip[0] >> 4) != 4) return 0;
  const size_t length = (size_t)(ip[0] & 0x0f) * 4;
  return length >= kIpHeader && size >= length + kIcmpHeader ? length : 0;
}

int icmp_match_answer(const uint8_t *packet, size_t size, const icmp_sent_echo *sent, icmp_answer *answer) {
  const size_t header = ip_header_length(packet, size);
  if (header == 0 || packet[9] != IPPROTO_ICMP) return 0;
  const uint8_t *icmp = packet + header;
  const uint32_t source = read32(packet + 12);
  if (icmp[0] == kEchoReply) {
    if (source != sent->destination || read16(icmp + 4) != sent->identifier || read16(icmp + 6) != sent->sequence)
      return 0;
  } else if (icmp[0] == kTimeExceeded || icmp[0] == kUnreachable) {
    /* The message quotes our request's IP header and the first 8 bytes of
     * its ICMP header. */
    const uint8_t *quoted = icmp + kIcmpHeader;
    const size_t quoted_size = size - header - kIcmpHeader;
    const size_t quoted_header = ip_header_length(quoted, quoted_size);
    if (quoted_header == 0 || quoted[9] != IPPROTO_ICMP || read32(quoted + 16) != sent->destination) return 0;
    const uint8_t *request = quoted + quoted_header;
    if (request[0] != kEchoRequest || read16(request + 4) != sent->identifier || read16(request + 6) != sent->sequence)
      return 0;
  } else {
    return 0;
  }
  answer->address = source;
  answer->type = icmp[0];
  answer->code = icmp[1];
  return 1;
}

enum { kEchoRequest6 = 128, kEchoReply6 = 129, kUnreachable6 = 1, kTimeExceeded6 = 3 };
enum { kIpv6Header = 40, kNextHeaderIcmp6 = 58 };

/* True when the ICMP header at `icmp` is our echo request or its reply. */
static int carries_our_echo(const uint8_t *icmp, uint8_t type, uint16_t identifier, uint16_t sequence) {
  return icmp[0] == type && read16(icmp + 4) == identifier && read16(icmp + 6) == sequence;
}

int icmp6_match_answer(const uint8_t *packet, size_t size, const uint8_t source[16], const icmp6_sent_echo *sent,
                       icmp6_answer *answer) {
  if (size < kIcmpHeader) return 0;
  if (packet[0] == kEchoReply6) {
    if (memcmp(source, sent->destination, 16) != 0 ||
        !carries_our_echo(packet, kEchoReply6, sent->identifier, sent->sequence))
      return 0;
  } else if (packet[0] == kTimeExceeded6 || packet[0] == kUnreachable6) {
    /* The message quotes our request's IPv6 header and its ICMPv6 header. */
    if (size < kIcmpHeader + kIpv6Header + kIcmpHeader) return 0;
    const uint8_t *quoted = packet + kIcmpHeader;
    if ((quoted[0] >> 4) != 6 || quoted[6] != kNextHeaderIcmp6 || memcmp(quoted + 24, sent->destination, 16) != 0 ||
        !carries_our_echo(quoted + kIpv6Header, kEchoRequest6, sent->identifier, sent->sequence))
      return 0;
  } else {
    return 0;
  }
  memcpy(answer->address, source, 16);
  answer->type = packet[0];
  answer->code = packet[1];
  return 1;
}

uint16_t icmp_checksum(const uint8_t *bytes, size_t size) {
  uint32_t sum = 0;
  for (size_t i = 0; i + 1 < size; i += 2) sum += read16(bytes + i);
  if (size % 2 != 0) {
    const uint8_t last[2] = {bytes[size - 1], 0};
    sum += read16(last);
  }
  while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
  return (uint16_t)~sum;
}
