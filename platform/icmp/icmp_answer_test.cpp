// Which packets of a raw ICMP socket count as the answer to our echo request.
#include "icmp_answer.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint16_t kIdentifier = 0x4d2c;
constexpr uint16_t kSequence = 0x0107;
constexpr uint8_t kEchoReply = 0, kUnreachable = 3, kEchoRequest = 8, kTimeExceeded = 11, kRedirect = 5;

uint32_t address_of(const char *text) {
  in_addr address{};
  inet_pton(AF_INET, text, &address);
  return address.s_addr;
}

// The identifier and sequence are stored in network byte order, as in the header; icmp() writes
// them high byte first, so the bytes at offsets 4 and 6 of a built message compare equal to these
// fields.
const icmp_sent_echo kSent{htons(kIdentifier), htons(kSequence), address_of("192.0.2.10")};

// An IPv4 packet from `source` to `destination` carrying `body`; `options`
// words of IP options lengthen the header.
Bytes ip_packet(const char *source, const char *destination, uint8_t protocol, const Bytes &body, int options = 0) {
  // The header is 20 bytes plus one 4-byte word per option; 0x45 + options keeps version 4 and
  // counts the header in words, so options = 2 gives 0x47 and a 28-byte header that the matcher
  // must step over.
  Bytes packet(20 + 4 * options, 0);
  packet[0] = static_cast<uint8_t>(0x45 + options);
  packet[8] = 64;
  packet[9] = protocol;
  const uint32_t from = address_of(source), to = address_of(destination);
  // The addresses are copied as inet_pton left them, already in network order, into the source
  // (bytes 12 to 15) and destination (bytes 16 to 19) fields that the matcher reads.
  std::memcpy(&packet[12], &from, 4);
  std::memcpy(&packet[16], &to, 4);
  packet.insert(packet.end(), body.begin(), body.end());
  return packet;
}

// The checksum bytes stay zero because the matcher never checks them; the default 8 bytes of 0xAA
// make each message 16 bytes long.
Bytes icmp(uint8_t type, uint8_t code, uint16_t identifier, uint16_t sequence, const Bytes &rest = Bytes(8, 0xAA)) {
  Bytes message = {type,
                   code,
                   0,
                   0,
                   static_cast<uint8_t>(identifier >> 8),
                   static_cast<uint8_t>(identifier),
                   static_cast<uint8_t>(sequence >> 8),
                   static_cast<uint8_t>(sequence)};
  message.insert(message.end(), rest.begin(), rest.end());
  return message;
}

// A router's message about a request to `destination`, quoting its IP header
// and the first 8 bytes of its ICMP header.
Bytes router_message(uint8_t type, const char *router, const char *destination, const Bytes &quoted_icmp,
                     uint8_t quoted_protocol = IPPROTO_ICMP) {
  // Only the first 8 bytes of the quoted ICMP message are kept, as a router quotes them; the
  // matcher reads no further than type, identifier and sequence.
  const Bytes quoted(quoted_icmp.begin(), quoted_icmp.begin() + 8);
  // The outer message has zero identifier and sequence fields, so the quoted IP header starts 8
  // bytes into its ICMP message, where the matcher looks for it.
  return ip_packet(router, "192.0.2.1", IPPROTO_ICMP,
                   icmp(type, 0, 0, 0, ip_packet("192.0.2.1", destination, quoted_protocol, quoted)));
}

Bytes our_request() { return icmp(kEchoRequest, 0, kIdentifier, kSequence); }

// Shrinking the packet below a header boundary tests that the matcher checks lengths before it
// reads.
Bytes cut(Bytes packet, size_t size) {
  packet.resize(size);
  return packet;
}

struct Case {
  std::string name;
  Bytes packet;
  bool answers;
  const char *from = nullptr;  // the answer's address when it answers
  uint8_t type = 0;
};

std::vector<Case> cases() {
  // The reply is 36 bytes (20 IP, 8 ICMP, 8 data) and the time-exceeded message 56 bytes (20 + 8
  // outer, 20 + 8 quoted); the cut cases below are one byte short of a needed header, such as 27
  // of 28 or a 27-byte quote that needs 28.
  const Bytes reply = ip_packet("192.0.2.10", "192.0.2.1", IPPROTO_ICMP, icmp(kEchoReply, 0, kIdentifier, kSequence));
  const Bytes exceeded = router_message(kTimeExceeded, "198.51.100.1", "192.0.2.10", our_request());
  // The cases that answer name the expected sender and type; for router messages the sender is the
  // router, not the address pinged.
  return {
      {"EchoReplyFromTheAddressPinged", reply, true, "192.0.2.10", kEchoReply},
      {"EchoReplyBehindIpOptions",
       ip_packet("192.0.2.10", "192.0.2.1", IPPROTO_ICMP, icmp(kEchoReply, 0, kIdentifier, kSequence), 2), true,
       "192.0.2.10", kEchoReply},
      {"TimeExceededQuotingOurRequest", exceeded, true, "198.51.100.1", kTimeExceeded},
      {"UnreachableQuotingOurRequest", router_message(kUnreachable, "198.51.100.2", "192.0.2.10", our_request()), true,
       "198.51.100.2", kUnreachable},
      // Forgeries and strangers' packets.
      {"ForgedEchoReplyFromAnotherAddress",
       ip_packet("203.0.113.66", "192.0.2.1", IPPROTO_ICMP, icmp(kEchoReply, 0, kIdentifier, kSequence)), false},
      {"EchoReplyWithAnotherIdentifier",
       ip_packet("192.0.2.10", "192.0.2.1", IPPROTO_ICMP, icmp(kEchoReply, 0, kIdentifier + 1, kSequence)), false},
      {"EchoReplyToAnEarlierSequence",
       ip_packet("192.0.2.10", "192.0.2.1", IPPROTO_ICMP, icmp(kEchoReply, 0, kIdentifier, kSequence - 1)), false},
      {"TimeExceededQuotingARequestToAnotherDestination",
       router_message(kTimeExceeded, "198.51.100.1", "192.0.2.11", our_request()), false},
      {"TimeExceededQuotingAnotherIdentifier",
       router_message(kTimeExceeded, "198.51.100.1", "192.0.2.10", icmp(kEchoRequest, 0, kIdentifier + 1, kSequence)),
       false},
      {"TimeExceededQuotingAnEchoReply",
       router_message(kTimeExceeded, "198.51.100.1", "192.0.2.10", icmp(kEchoReply, 0, kIdentifier, kSequence)), false},
      {"TimeExceededQuotingUdp",
       router_message(kTimeExceeded, "198.51.100.1", "192.0.2.10", our_request(), IPPROTO_UDP), false},
      {"RedirectQuotingOurRequest", router_message(kRedirect, "198.51.100.1", "192.0.2.10", our_request()), false},
      {"NotIcmp", ip_packet("192.0.2.10", "192.0.2.1", IPPROTO_UDP, icmp(kEchoReply, 0, kIdentifier, kSequence)),
       false},
      // Truncated or malformed packets are read no further than they go.
      {"Empty", {}, false},
      {"EchoReplyCutInItsIcmpHeader", cut(reply, 27), false},
      {"TimeExceededCutInTheQuotedHeader", cut(exceeded, 20 + 8 + 20 + 7), false},
      {"HeaderLengthBeyondThePacket",
       [&] {
         // 0x4f claims a 60-byte header, but only 28 bytes exist, so 60 + 8 overruns and the
         // packet is refused.
         Bytes b = cut(reply, 28);
         b[0] = 0x4f;
         return b;
       }(),
       false},
      {"HeaderLengthBelowTheMinimum",
       [&] {
         // 0x44 claims a 16-byte header, below the 20-byte minimum.
         Bytes b = reply;
         b[0] = 0x44;
         return b;
       }(),
       false},
      {"NotIpVersion4",
       [&] {
         // Version 6 in the top nibble is refused even though the rest is a valid reply.
         Bytes b = reply;
         b[0] = 0x65;
         return b;
       }(),
       false},
  };
}

class IcmpAnswerTest : public testing::TestWithParam<Case> {};

TEST_P(IcmpAnswerTest, CountsOnlyTheAnswerToOurRequest) {
  const Case &c = GetParam();
  // The answer is preset to values that no match would write, so a refusal can be seen to leave it
  // untouched.
  icmp_answer answer{1, 0xEE, 0xEE};
  ASSERT_EQ(icmp_match_answer(c.packet.data(), c.packet.size(), &kSent, &answer), c.answers ? 1 : 0);
  if (c.answers) {
    EXPECT_EQ(answer.address, address_of(c.from));
    EXPECT_EQ(answer.type, c.type);
    // Every message here is built with code 0.
    EXPECT_EQ(answer.code, 0);
  } else {
    EXPECT_EQ(answer.address, 1u);  // untouched
    EXPECT_EQ(answer.type, 0xEE);
  }
}

// Each case name becomes the test name, so names must be unique and usable as identifiers.
INSTANTIATE_TEST_SUITE_P(Packets, IcmpAnswerTest, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<Case> &info) { return info.param.name; });

// The same over IPv6: a raw ICMPv6 socket gives the ICMPv6 message and its
// sender apart.
struct Case6 {
  std::string name;
  const char *source;
  Bytes packet;
  bool answers;
  uint8_t type = 0;
};

std::array<uint8_t, 16> address6_of(const char *text) {
  std::array<uint8_t, 16> address{};
  inet_pton(AF_INET6, text, address.data());
  return address;
}

constexpr uint8_t kEchoRequest6 = 128, kEchoReply6 = 129, kUnreachable6 = 1, kTimeExceeded6 = 3;
constexpr char kPinged6[] = "2001:db8::10";

// A router's ICMPv6 message quoting an IPv6 header towards `destination`
// (next header `next`) and the ICMPv6 header `quoted`.
Bytes router_message6(uint8_t type, const char *destination, const Bytes &quoted, uint8_t next = IPPROTO_ICMPV6) {
  // The quoted IPv6 header is 40 bytes: version 6 in the top nibble, next header at byte 6, source
  // at byte 8 and destination at byte 24, where the matcher compares it.
  Bytes ip(40, 0);
  ip[0] = 0x60;
  ip[6] = next;
  const auto from = address6_of("2001:db8::1"), to = address6_of(destination);
  std::copy(from.begin(), from.end(), ip.begin() + 8);
  std::copy(to.begin(), to.end(), ip.begin() + 24);
  ip.insert(ip.end(), quoted.begin(), quoted.end());
  // Unlike the IPv4 helper, the whole quoted request is kept, so the exceeded message is 8 + 40 +
  // 16 = 64 bytes.
  return icmp(type, 0, 0, 0, ip);
}

std::vector<Case6> cases6() {
  const Bytes request = icmp(kEchoRequest6, 0, kIdentifier, kSequence);
  const Bytes exceeded = router_message6(kTimeExceeded6, kPinged6, request);
  // Truncation cases stop one byte short: 7 of the 8-byte ICMPv6 header, and 55 of the 56 bytes
  // needed to reach the quoted request's sequence; an IPv4 reply type (0) is refused because only
  // 129 counts as a reply.
  return {
      {"EchoReplyFromTheAddressPinged", kPinged6, icmp(kEchoReply6, 0, kIdentifier, kSequence), true, kEchoReply6},
      {"TimeExceededQuotingOurRequest", "2001:db8:1::1", exceeded, true, kTimeExceeded6},
      {"UnreachableQuotingOurRequest", "2001:db8:1::2", router_message6(kUnreachable6, kPinged6, request), true,
       kUnreachable6},
      {"ForgedEchoReplyFromAnotherAddress", "2001:db8::66", icmp(kEchoReply6, 0, kIdentifier, kSequence), false},
      {"EchoReplyWithAnotherIdentifier", kPinged6, icmp(kEchoReply6, 0, kIdentifier + 1, kSequence), false},
      {"EchoReplyToAnEarlierSequence", kPinged6, icmp(kEchoReply6, 0, kIdentifier, kSequence - 1), false},
      {"Ipv4EchoReplyType", kPinged6, icmp(kEchoReply, 0, kIdentifier, kSequence), false},
      {"TimeExceededQuotingAnotherDestination", "2001:db8:1::1",
       router_message6(kTimeExceeded6, "2001:db8::11", request), false},
      {"TimeExceededQuotingUdp", "2001:db8:1::1", router_message6(kTimeExceeded6, kPinged6, request, IPPROTO_UDP),
       false},
      {"TimeExceededQuotingAnEchoReply", "2001:db8:1::1",
       router_message6(kTimeExceeded6, kPinged6, icmp(kEchoReply6, 0, kIdentifier, kSequence)), false},
      {"Empty", kPinged6, {}, false},
      {"EchoReplyCutInItsHeader", kPinged6, cut(icmp(kEchoReply6, 0, kIdentifier, kSequence), 7), false},
      {"TimeExceededCutInTheQuotedRequest", "2001:db8:1::1", cut(exceeded, 8 + 40 + 7), false},
  };
}

class Icmp6AnswerTest : public testing::TestWithParam<Case6> {};

TEST_P(Icmp6AnswerTest, CountsOnlyTheAnswerToOurRequest) {
  const Case6 &c = GetParam();
  // The expected identifier and sequence are in network order, and the destination is filled from
  // the pinged address.
  icmp6_sent_echo sent{htons(kIdentifier), htons(kSequence), {}};
  const auto pinged = address6_of(kPinged6);
  std::copy(pinged.begin(), pinged.end(), sent.destination);
  // Only the first address byte is set to 1, which is enough to see that a refusal left it alone.
  icmp6_answer answer{{1}, 0xEE, 0xEE};
  const auto source = address6_of(c.source);
  ASSERT_EQ(icmp6_match_answer(c.packet.data(), c.packet.size(), source.data(), &sent, &answer), c.answers ? 1 : 0);
  if (c.answers) {
    // The answer's address is always the source passed in, whether it is the pinged host or a
    // router.
    EXPECT_EQ(std::memcmp(answer.address, source.data(), 16), 0);
    EXPECT_EQ(answer.type, c.type);
  } else {
    EXPECT_EQ(answer.address[0], 1);  // untouched
    EXPECT_EQ(answer.type, 0xEE);
  }
}

INSTANTIATE_TEST_SUITE_P(Packets, Icmp6AnswerTest, testing::ValuesIn(cases6()),
                         [](const testing::TestParamInfo<Case6> &info) { return info.param.name; });

// A message with its checksum in place sums to zero, odd lengths included.
TEST(IcmpChecksumTest, AMessageWithItsChecksumSumsToZero) {
  // The odd sizes 9 and 1473 exercise the padding of the last byte with zero.
  for (size_t size : {8u, 9u, 72u, 1473u}) {
    Bytes message(size);
    for (size_t i = 0; i < size; ++i) message[i] = static_cast<uint8_t>(i * 37 + 11);
    // The checksum field must be zero while the sum is computed, as it is before sending.
    message[2] = message[3] = 0;
    const uint16_t sum = icmp_checksum(message.data(), message.size());
    std::memcpy(&message[2], &sum, 2);
    // Summing again with the stored checksum adds S and its complement, giving 0xffff, whose
    // complement is zero.
    EXPECT_EQ(icmp_checksum(message.data(), message.size()), 0) << size << " bytes";
  }
}

}  // namespace
