// The text handling of the diagnostics: host texts of ping and route,
// lenient address texts, dotted addresses and copies into caller buffers.
#include <cstring>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "core/address.h"

#include "diag/name_lookup.h"
#include "diag/pinger.h"

namespace sondex {
namespace {

// The dotted text of an IPv4 address in network byte order.
std::string dotted_text(uint32_t address) {
  platform::IpAddress ip;
  std::memcpy(ip.bytes, &address, sizeof address);
  return platform::address_text(ip);
}

TEST(CrackHostTest, ReadsTheHostTextAsTheAddressReaderDoes) {
  CStatus status;
  std::string host = "before";
  EXPECT_TRUE(crack_host("HTTP://Example.COM", &host, status));
  EXPECT_EQ(host, "Example.COM");
  EXPECT_TRUE(status.is_ok());
}

TEST(CrackHostTest, HttpAnywhereButTheStartIsRefused) {
  for (const char *text : {"www.http.org", "host/http", "x.HTTP", " http://host"}) {
    CStatus status;
    std::string host = "before";
    EXPECT_FALSE(crack_host(text, &host, status)) << text;
    EXPECT_EQ(host, "before");
    EXPECT_EQ(status.code(), kBadAddress);
    EXPECT_EQ(status.error_class(), "CMonitor");
    EXPECT_EQ(status.operation(), "probe.crack_URL");
  }
}

TEST(AddressTextTest, FourPartsAreReadLeniently) {
  struct Case {
    const char *text;
    const char *address;
  };
  const Case cases[] = {
      {"127.0.0.1", "127.0.0.1"}, {" 127.0.0.1", "127.0.0.1"},
      {"10.0.0.1.5", "10.0.0.1"}, {"", "0.0.0.0"},
      {"10.1", "10.0.0.1"},       {"256.-1.+7.300", "0.255.7.44"},
      {"1x.2y.3z.4w", "1.2.3.4"}, {"a.b.c.d", "0.0.0.0"},
      {"\t9 .8.7.6", "9.8.7.6"},  {"99999999999999999999.0.0.1", "255.0.0.1"},  // the low 8 bits of the number written
  };
  for (const Case &c : cases) EXPECT_EQ(dotted_text(read_address_text(c.text)), c.address) << c.text;
}

TEST(AddressTextTest, DottedTextTakesTheOctetsInMemoryOrder) {
  const uint8_t octets[4] = {10, 0, 0, 1};
  uint32_t address;
  std::memcpy(&address, octets, sizeof address);
  EXPECT_EQ(dotted_text(address), "10.0.0.1");
  EXPECT_EQ(dotted_text(0xffffffff), "255.255.255.255");
}

// IPv6 texts are read with or without brackets and written in their shortest
// form; IPv4 texts and anything else are no IPv6 text.
TEST(AddressTextTest, Ipv6TextsReadAndWrittenShortest) {
  const std::pair<const char *, const char *> read[] = {{"::1", "::1"},
                                                        {"[::1]", "::1"},
                                                        {"2001:DB8:0:0:0:0:0:1", "2001:db8::1"},
                                                        {"fd00:201:3::2", "fd00:201:3::2"},
                                                        {"::ffff:10.0.0.1", "::ffff:10.0.0.1"}};
  for (const auto &[text, written] : read) {
    platform::IpAddress address;
    ASSERT_TRUE(platform::read_ipv6_text(text, &address)) << text;
    EXPECT_TRUE(address.ipv6);
    EXPECT_EQ(platform::address_text(address), written);
  }
  for (const char *text : {"127.0.0.1", "", "[]", "[::1", "::1]", "2001:db8::1::2", "localhost", " ::1"}) {
    platform::IpAddress address;
    EXPECT_FALSE(platform::read_ipv6_text(text, &address)) << text;
  }
}

TEST(CopyToBufferTest, LongTextsAreCutAtTheBufferEnd) {
  char buffer[8];
  std::memset(buffer, 'x', sizeof buffer);
  copy_to_buffer("abc", buffer, 4);
  EXPECT_STREQ(buffer, "abc");
  copy_to_buffer("abcdefghij", buffer, 4);
  EXPECT_STREQ(buffer, "abc");
  EXPECT_EQ(buffer[4], 'x');
}

}  // namespace
}  // namespace sondex
