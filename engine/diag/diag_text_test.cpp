// The text handling of the diagnostics: host texts of ping and route,
// lenient address texts, dotted addresses and copies into caller buffers.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "core/address.h"

#include "diag/name_lookup.h"
#include "diag/pinger.h"

namespace sondex {
namespace {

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
      {"127.0.0.1", "127.0.0.1"},   {" 127.0.0.1", "127.0.0.1"},  {"10.0.0.1.5", "10.0.0.1"},
      {"", "0.0.0.0"},              {"10.1", "10.0.0.1"},         {"256.-1.+7.300", "0.255.7.44"},
      {"1x.2y.3z.4w", "1.2.3.4"},   {"a.b.c.d", "0.0.0.0"},       {"\t9 .8.7.6", "9.8.7.6"},
      {"99999999999999999999.0.0.1", "255.0.0.1"},  // the low 8 bits of the number written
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
