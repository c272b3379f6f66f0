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

// Each test runs the engine with SONDEX_ICMP_SERVICE naming the real service. The variable is
// cleared again at the end, so a later test's load reads its own choice: load_icmp_service reads
// the variable anew at every load.
class RealIcmpTest : public ::testing::Test {
 protected:
  // Skips, rather than fails, where no private network namespace can be had.
  void SetUp() override {
    const std::string reason = netns_testing::unavailable_reason();
    if (!reason.empty()) GTEST_SKIP() << reason;
    // The last argument 1 overwrites a value that an earlier test may have left.
    setenv(kIcmpServiceVariable, ICMP_SERVICE, 1);
    dll_initialize(&status_);
    ASSERT_EQ(status_.code(), SONDEX_SUCCESS);
  }
  // Stops the engine while the variable still names the service it ran with.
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
  // The resolve flag 1 asks for hop names, so the single listed hop (count 2 - 1) is named by a
  // reverse lookup of 127.0.0.1.
  const testing::Route route = testing::read_route("localhost", 1);
  EXPECT_EQ(route.listed, 1);
  ASSERT_EQ(route.hops.size(), 1u);
  EXPECT_EQ(route.hops[0].name, "localhost");
  EXPECT_EQ(route.hops[0].address, "127.0.0.1");
}

// The buffer starts as "untouched", so an export that writes nothing returns that text rather than
// stale stack bytes.
std::string lookup(void (*call)(const char *, char *, EngineStatus *), const char *text) {
  char buffer[1024] = "untouched";
  Status status;
  call(text, buffer, &status);
  EXPECT_EQ(status.code(), SONDEX_SUCCESS);
  return buffer;
}

// Loopback over IPv6, named in a hosts file of the test's private mount
// namespace: loop6 has only fd00:203::2 (a second loopback address; the C
// library reads a hosts file's ::1 as 127.0.0.1 too), both has 127.0.0.2 and
// fd00:203::2.
class RealIcmp6Test : public RealIcmpTest {
 protected:
  // GTEST_SKIP in the base SetUp only returns from that function, so the skip has to be checked
  // here before any namespace setup.
  void SetUp() override {
    RealIcmpTest::SetUp();
    if (IsSkipped()) return;
    // The hosts file is bind-mounted over /etc/hosts only inside the test's private mount
    // namespace. A missing IPv6 loopback or a failed mount skips the test.
    if (!netns_testing::add_loopback_ipv6("fd00:203::2") ||
        !netns_testing::shell("printf '127.0.0.1 localhost\\nfd00:203::2 loop6.quorvel.test\\n"
                              "127.0.0.2 both.quorvel.test\\nfd00:203::2 both.quorvel.test\\n' >/tmp/quorvel-hosts6 && "
                              "mount --bind /tmp/quorvel-hosts6 /etc/hosts")) {
      GTEST_SKIP() << "no IPv6 loopback or private hosts file here";
    }
  }
  // The preferred family is process-wide, so it is reset to 0 before the engine stops; otherwise a
  // forced family would leak into later tests.
  void TearDown() override {
    Status status;
    dll_prefer_address_family(0, &status);
    // The error output is dropped so that an unmount with nothing mounted stays quiet.
    netns_testing::shell("umount /etc/hosts 2>/dev/null");
    RealIcmpTest::TearDown();
  }
};

TEST_F(RealIcmp6Test, Ipv6LoopbackIsOneHopAwayByAddressAndByAnIpv6OnlyName) {
  for (const char *host : {"::1", "[::1]", "http://[::1]", "[fd00:203::2]", "loop6.quorvel.test"}) {
    // The -5 fill shows which fields the ping actually wrote.
    PingResult result{-5, -5, -5, -5, -5, -5};
    Status status;
    dll_ping_host(host, &result, &status);
    EXPECT_EQ(status.code(), SONDEX_SUCCESS) << host;
    EXPECT_EQ(result.hops, 2) << host;
    EXPECT_GE(result.ping, 0) << host;
    // The four page-probe fields must come back as 0, not as the -5 fill.
    EXPECT_EQ(result.find_site + result.connect + result.rate + result.elapsed, 0) << host;
  }
  const testing::Route route = testing::read_route("loop6.quorvel.test", 1);
  ASSERT_EQ(route.code, SONDEX_SUCCESS);
  EXPECT_EQ(route.listed, 1);
  ASSERT_EQ(route.hops.size(), 1u);
  EXPECT_EQ(route.hops[0].name, "loop6.quorvel.test");
  // The hop's address is given as compressed IPv6 text.
  EXPECT_EQ(route.hops[0].address, "fd00:203::2");
  EXPECT_GE(route.hops[0].round_trip_ms, 0);
}

// Address texts are read in any spelling: brackets, upper case and written-out zero groups. They
// come back in the compressed lower-case form.
TEST_F(RealIcmp6Test, LookupsWorkBothWaysOverIpv6) {
  EXPECT_EQ(lookup(dll_ip_address_of, "loop6.quorvel.test"), "fd00:203::2");
  EXPECT_EQ(lookup(dll_ip_address_of, "[::1]"), "::1");
  EXPECT_EQ(lookup(dll_ip_address_of, "FD00:203:0::2"), "fd00:203::2");
  EXPECT_EQ(lookup(dll_domain_name_of, "fd00:203::2"), "loop6.quorvel.test");
  EXPECT_EQ(lookup(dll_domain_name_of, "[fd00:203::2]"), "loop6.quorvel.test");
  EXPECT_EQ(lookup(dll_domain_name_of, "fd00:203:0:0:0:0:0:2"), "loop6.quorvel.test");
  // An address with no hosts entry gives the "Not Identified" text rather than a failure.
  EXPECT_EQ(lookup(dll_domain_name_of, "2001:db8::1"), "Not Identified");
  // IPv4 texts read as before.
  EXPECT_EQ(lookup(dll_domain_name_of, " 127.0.0.1"), "localhost");
  EXPECT_EQ(lookup(dll_ip_address_of, "localhost"), "127.0.0.1");
}

// A host with both families is reached over IPv4 unless IPv6 is asked for; a
// forced family that the host lacks makes it unknown.
TEST_F(RealIcmp6Test, HostWithBothFamiliesIsHandledOverIpv4UnlessIpv6IsForced) {
  struct Case {
    uint16_t family;
    const char *host;
    uint16_t code;
    const char *address;  // of the lookup and the route's one hop
  };
  // With family 0 the host with both families resolves to IPv4. A forced family that the host
  // lacks fails the route with 602, and the lookup gives "Not Identified".
  const Case cases[] = {{0, "both.quorvel.test", SONDEX_SUCCESS, "127.0.0.2"},
                        {4, "both.quorvel.test", SONDEX_SUCCESS, "127.0.0.2"},
                        {6, "both.quorvel.test", SONDEX_SUCCESS, "fd00:203::2"},
                        {4, "loop6.quorvel.test", 602, "Not Identified"},
                        {6, "localhost", 602, "Not Identified"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << c.host << " family " << c.family);
    Status status;
    // Set anew for each case because the setting is process-wide and persists between cases.
    dll_prefer_address_family(c.family, &status);
    EXPECT_EQ(lookup(dll_ip_address_of, c.host), c.address);
    // Flag 0: describe_hop names every hop "Not Resolved" without a reverse lookup.
    const testing::Route route = testing::read_route(c.host, 0);
    ASSERT_EQ(route.code, c.code);
    // A failed route has no hops to check.
    if (c.code != SONDEX_SUCCESS) continue;
    ASSERT_EQ(route.hops.size(), 1u);
    EXPECT_EQ(route.hops[0].address, c.address);
    EXPECT_EQ(route.hops[0].name, "Not Resolved");
  }
}

// Covers the dladdr path. With the variable unset, load_icmp_service falls back to
// load_service_beside_engine, which must find the service in the folder of the libsondex.so loaded
// here.
TEST_F(RealIcmpTest, EngineLibraryLoadsTheServiceBesideItself) {
  unsetenv(kIcmpServiceVariable);
  // RTLD_LOCAL gives this copy of the engine its own exports, kept apart from the engine linked
  // into the test.
  void *engine = dlopen(SONDEX_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(engine, nullptr) << dlerror();
  const auto initialize = reinterpret_cast<void (*)(EngineStatus *)>(dlsym(engine, "dll_initialize"));
  const auto finalize = reinterpret_cast<void (*)(EngineStatus *)>(dlsym(engine, "dll_finalize"));
  const auto ping =
      reinterpret_cast<void (*)(const char *, PingResult *, EngineStatus *)>(dlsym(engine, "dll_ping_host"));
  ASSERT_TRUE(initialize != nullptr && finalize != nullptr && ping != nullptr);
  Status status;
  initialize(&status);
  PingResult result{};
  // Two hops on loopback shows that the service beside the library was loaded and used.
  ping("127.0.0.1", &result, &status);
  EXPECT_EQ(status.code(), SONDEX_SUCCESS);
  EXPECT_EQ(result.hops, 2);
  finalize(&status);
  // Finalized before unloading, so the library's engine stops while its code is still mapped.
  dlclose(engine);
}

}  // namespace
}  // namespace sondex
