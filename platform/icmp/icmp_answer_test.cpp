// Which packets of a raw ICMP socket count as the answer to our echo request.
#include "icmp_answer.h"

#include <arpa/inet.h>
#include <netinet/in.h>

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

const icmp_sent_echo kSent{htons(kIdentifier), htons(kSequence), address_of("192.0.2.10")};

// An IPv4 packet from `source` to `destination` carrying `body`; `options`
// words of IP options lengthen the header.
Bytes ip_packet(const char *source, const char *destination, uint8_t protocol, const Bytes &body, int options = 0) {
  Bytes packet(20 + 4 * options, 0);
  packet[0] = static_cast<uint8_t>(0x45 + options);
  packet[8] = 64;
  packet[9] = protocol;
  const uint32_t from = address_of(source), to = address_of(destination);
  std::memcpy(&packet[12], &from, 4);
  std::memcpy(&packet[16], &to, 4);
  packet.insert(packet.end(), body.begin(), body.end());
  return packet;
}

Bytes icmp(uint8_t type, uint8_t code, uint16_t identifier, uint16_t sequence, const Bytes &rest = Bytes(8, 0xAA)) {
  Bytes message = {type, code, 0, 0, static_cast<uint8_t>(identifier >> 8), static_cast<uint8_t>(identifier),
                   static_cast<uint8_t>(sequence >> 8), static_cast<uint8_t>(sequence)};
  message.insert(message.end(), rest.begin(), rest.end());
  return message;
}

// A router's message about a request to `destination`, quoting its IP header
// and the first 8 bytes of its ICMP header.
Bytes router_message(uint8_t type, const char *router, const char *destination, const Bytes &quoted_icmp,
                     uint8_t quoted_protocol = IPPROTO_ICMP) {
  const Bytes quoted(quoted_icmp.begin(), quoted_icmp.begin() + 8);
  return ip_packet(router, "192.0.2.1", IPPROTO_ICMP,
                   icmp(type, 0, 0, 0, ip_packet("192.0.2.1", destination, quoted_protocol, quoted)));
}

Bytes our_request() { return icmp(kEchoRequest, 0, kIdentifier, kSequence); }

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
  const Bytes reply = ip_packet("192.0.2.10", "192.0.2.1", IPPROTO_ICMP, icmp(kEchoReply, 0, kIdentifier, kSequence));
  const Bytes exceeded = router_message(kTimeExceeded, "198.51.100.1", "192.0.2.10", our_request());
  return {
      {"EchoReplyFromTheAddressPinged", reply, true, "192.0.2.10", kEchoReply},
      {"EchoReplyBehindIpOptions",
       ip_packet("192.0.2.10", "192.0.2.1", IPPROTO_ICMP, icmp(kEchoReply, 0, kIdentifier, kSequence), 2), true,
       "192.0.2.10", kEchoReply},
      {"TimeExceededQuotingOurRequest", exceeded, true, "198.51.100.1", kTimeExceeded},
      {"UnreachableQuotingOurRequest", router_message(kUnreachable, "198.51.100.2", "192.0.2.10", our_request()),
       true, "198.51.100.2", kUnreachable},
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
      {"HeaderLengthBeyondThePacket", [&] { Bytes b = cut(reply, 28); b[0] = 0x4f; return b; }(), false},
      {"HeaderLengthBelowTheMinimum", [&] { Bytes b = reply; b[0] = 0x44; return b; }(), false},
      {"NotIpVersion4", [&] { Bytes b = reply; b[0] = 0x65; return b; }(), false},
  };
}

class IcmpAnswerTest : public testing::TestWithParam<Case> {};

TEST_P(IcmpAnswerTest, CountsOnlyTheAnswerToOurRequest) {
  const Case &c = GetParam();
  icmp_answer answer{1, 0xEE, 0xEE};
  ASSERT_EQ(icmp_match_answer(c.packet.data(), c.packet.size(), &kSent, &answer), c.answers ? 1 : 0);
  if (c.answers) {
    EXPECT_EQ(answer.address, address_of(c.from));
    EXPECT_EQ(answer.type, c.type);
    EXPECT_EQ(answer.code, 0);
  } else {
    EXPECT_EQ(answer.address, 1u);  // untouched
    EXPECT_EQ(answer.type, 0xEE);
  }
}

INSTANTIATE_TEST_SUITE_P(Packets, IcmpAnswerTest, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<Case> &info) { return info.param.name; });

// A message with its checksum in place sums to zero, odd lengths included.
TEST(IcmpChecksumTest, AMessageWithItsChecksumSumsToZero) {
  for (size_t size : {8u, 9u, 72u, 1473u}) {
    Bytes message(size);
    for (size_t i = 0; i < size; ++i) message[i] = static_cast<uint8_t>(i * 37 + 11);
    message[2] = message[3] = 0;
    const uint16_t sum = icmp_checksum(message.data(), message.size());
    std::memcpy(&message[2], &sum, 2);
    EXPECT_EQ(icmp_checksum(message.data(), message.size()), 0) << size << " bytes";
  }
}

}  // namespace
