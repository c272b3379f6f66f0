// dll_ip_address_of and dll_domain_name_of inside a private network
// namespace (the machine's hosts file names localhost; unknown names find no
// server to ask).
#include <string>

#include <gtest/gtest.h>

#include "diag/diag_testing.h"

namespace sondex {
namespace {

using testing::Status;

std::string address_of(const char *name) {
  // Prefilled so that a call which wrote nothing shows as "untouched" rather than as an empty
  // text.
  char buffer[1024] = "untouched";
  Status status;
  dll_ip_address_of(name, buffer, &status);
  // Lookups report success even when they find nothing; the failure shows only as "Not Identified"
  // in the buffer.
  EXPECT_EQ(status.code(), SONDEX_SUCCESS);
  EXPECT_EQ(status.error_class(), "Not Assigned");
  return buffer;
}

std::string name_of(const char *address) {
  char buffer[1024] = "untouched";
  Status status;
  dll_domain_name_of(address, buffer, &status);
  EXPECT_EQ(status.code(), SONDEX_SUCCESS);
  return buffer;
}

using NameLookupTest = testing::EngineStarted;

TEST_F(NameLookupTest, LocalhostResolvesBothWays) {
  EXPECT_EQ(address_of("localhost"), "127.0.0.1");
  EXPECT_EQ(address_of("127.0.0.1"), "127.0.0.1");
  EXPECT_EQ(name_of("127.0.0.1"), "localhost");
}

TEST_F(NameLookupTest, AddressTextsAreReadLenientlyBeforeTheLookup) {
  EXPECT_EQ(name_of(" 127.0.0.1"), "localhost");
  // The fourth part here is "1.5", which reads as 1. In the next case 257 keeps its low 8 bits,
  // also 1. Both therefore become 127.0.0.1.
  EXPECT_EQ(name_of("127.0.0.1.5"), "localhost");
  EXPECT_EQ(name_of("127.0.0.257"), "localhost");
}

TEST_F(NameLookupTest, FailedLookupsReadNotIdentified) {
  EXPECT_EQ(address_of("no-such-host.invalid"), "Not Identified");
  EXPECT_EQ(address_of(""), "Not Identified");
  EXPECT_EQ(address_of("http://localhost"), "Not Identified");  // passed on as given
  EXPECT_EQ(name_of("192.0.2.1"), "Not Identified");
  EXPECT_EQ(name_of(""), "Not Identified");  // 0.0.0.0
}

// This test runs without the EngineStarted fixture. Lookups fail before dll_initialize and fail
// again after dll_finalize, and only the lookup in between resolves.
TEST(NameLookupWithoutSocketsTest, LookupsBeforeInitializeAndAfterFinalizeReadNotIdentified) {
  EXPECT_EQ(address_of("localhost"), "Not Identified");
  EXPECT_EQ(name_of("127.0.0.1"), "Not Identified");
  Status status;
  dll_initialize(&status);
  EXPECT_EQ(address_of("localhost"), "127.0.0.1");
  dll_finalize(&status);
  EXPECT_EQ(address_of("localhost"), "Not Identified");
  EXPECT_EQ(name_of("127.0.0.1"), "Not Identified");
}

}  // namespace
}  // namespace sondex
