/*
 * Tests the engine's start and end exports against the platform socket start-up. A hook scripts
 * what start-up returns and which version it grants. TearDown clears the hook and cleans up until
 * the sockets report stopped, so each test begins with them down. A successful export leaves code
 * 702 with "Not Assigned" as both error class and operation.
 */
#include <gtest/gtest.h>

#include "core/inbox_testing.h"
#include "net.h"
#include "sondex.h"
#include "store/metric_store.h"

namespace sondex {
namespace {

using testing::Status;

class EngineLifeTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // An empty hook leaves start-up to its normal behaviour for the next test.
    platform::set_sockets_startup_hook({});
    while (platform::sockets_started()) platform::sockets_cleanup();
  }
};

TEST_F(EngineLifeTest, InitializeStartsTheSocketsAndFinalizeStopsThem) {
  Status status;
  dll_initialize(&status);
  EXPECT_EQ(status.code(), 702);
  EXPECT_EQ(status.error_class(), "Not Assigned");
  EXPECT_EQ(status.operation(), "Not Assigned");
  EXPECT_TRUE(platform::sockets_started());
  dll_finalize(&status);
  EXPECT_EQ(status.code(), 702);
  EXPECT_FALSE(platform::sockets_started());
}

TEST_F(EngineLifeTest, FinalizeWithoutInitializeSucceeds) {
  Status status;
  dll_finalize(&status);
  EXPECT_EQ(status.code(), 702);
  EXPECT_EQ(status.operation(), "Not Assigned");
}

TEST_F(EngineLifeTest, SocketsStartupFailuresAreReported) {
  const struct {
    int result;
    uint16_t granted;
    uint16_t code;
  } cases[] = {{10091, 0x0101, 605}, {0, 0x0202, 606}, {0, 0x0001, 606}};
  for (const auto &c : cases) {
    platform::set_sockets_startup_hook([c](uint16_t, uint16_t *granted) {
      *granted = c.granted;
      return c.result;
    });
    Status status;
    dll_initialize(&status);
    EXPECT_EQ(status.code(), c.code);
    EXPECT_EQ(status.error_class(), "dll");
    EXPECT_EQ(status.operation(), "dll_initialize");
    // A wrong version is given back at once: the resolver stays unusable.
    EXPECT_FALSE(platform::sockets_started());
  }
}

// Adds a plain site and a URL site, with a record under one of them, straight through the store,
// then checks that finalizing removes every listed site.
TEST_F(EngineLifeTest, FinalizeEmptiesTheStore) {
  CStatus status;
  metric_store().add_site("a", status);
  metric_store().add_site("http://example.invalid/", status);
  metric_store().add_result(PingMetric{1, 2, 3, 4, 5, 6, 7}, "a", status);
  ASSERT_TRUE(status.is_ok());
  Status out;
  dll_finalize(&out);
  EXPECT_EQ(out.code(), 702);
  SiteList sites;
  metric_store().list_sites(sites);
  EXPECT_TRUE(sites.empty());
}

}  // namespace
}  // namespace sondex
