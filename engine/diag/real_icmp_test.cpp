// Ping through the real ICMP service on the loopback of a private network
// namespace, through the engine linked into the test and through
// libsondex.so finding the service beside itself.
#include <dlfcn.h>

#include <cstdlib>

#include <gtest/gtest.h>

#include "diag/diag_testing.h"
#include "diag/pinger.h"
#include "netns_testing.h"

namespace sondex {
namespace {

using testing::Status;

class RealIcmpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string reason = netns_testing::unavailable_reason();
    if (!reason.empty()) GTEST_SKIP() << reason;
    setenv(kIcmpServiceVariable, ICMP_SERVICE, 1);
    dll_initialize(&status_);
    ASSERT_EQ(status_.code(), SONDEX_SUCCESS);
  }
  void TearDown() override {
    dll_finalize(&status_);
    unsetenv(kIcmpServiceVariable);
  }

  Status status_;
};

TEST_F(RealIcmpTest, LoopbackIsOneHopAwayByAddressAndByName) {
  for (const char *host : {"127.0.0.1", "localhost", "http://localhost"}) {
    PingResult result{};
    Status status;
    dll_ping_host(host, &result, &status);
    EXPECT_EQ(status.code(), SONDEX_SUCCESS) << host;
    EXPECT_EQ(result.hops, 2) << host;
    EXPECT_GE(result.ping, 0) << host;
  }
  const testing::Route route = testing::read_route("localhost", 1);
  EXPECT_EQ(route.listed, 1);
  ASSERT_EQ(route.hops.size(), 1u);
  EXPECT_EQ(route.hops[0].name, "localhost");
  EXPECT_EQ(route.hops[0].address, "127.0.0.1");
}

TEST_F(RealIcmpTest, EngineLibraryLoadsTheServiceBesideItself) {
  unsetenv(kIcmpServiceVariable);
  void *engine = dlopen(SONDEX_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(engine, nullptr) << dlerror();
  const auto initialize = reinterpret_cast<void (*)(EngineStatus *)>(dlsym(engine, "dll_initialize"));
  const auto finalize = reinterpret_cast<void (*)(EngineStatus *)>(dlsym(engine, "dll_finalize"));
  const auto ping = reinterpret_cast<void (*)(const char *, PingResult *, EngineStatus *)>(
      dlsym(engine, "dll_ping_host"));
  ASSERT_TRUE(initialize != nullptr && finalize != nullptr && ping != nullptr);
  Status status;
  initialize(&status);
  PingResult result{};
  ping("127.0.0.1", &result, &status);
  EXPECT_EQ(status.code(), SONDEX_SUCCESS);
  EXPECT_EQ(result.hops, 2);
  finalize(&status);
  dlclose(engine);
}

}  // namespace
}  // namespace sondex
