// Ping, trace route and hop descriptions on fake ICMP services that script a
// network, loaded through SONDEX_ICMP_SERVICE. Runs in a private network
// namespace, so the reverse lookups of hop names reach nothing outside.
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "diag/diag_testing.h"
#include "diag/pinger.h"
#include "diag/route_cursor.h"
#include "fake_icmp.h"

namespace sondex {
namespace {

using testing::Hop;
using testing::read_route;
using testing::Route;
using testing::Status;

// The host that the fake networks script as their destination.
constexpr char kDestination[] = "10.9.9.9";

std::string router(int ttl) { return "10.0.0." + std::to_string(ttl); }

class FakeNetworkTest : public testing::EngineStarted {
 protected:
  // The variable is set before the engine starts so that its load finds the fake service.
  void SetUp() override {
    use_service(FAKE_ICMP_SERVICE);
    EngineStarted::SetUp();
  }
  void TearDown() override {
    EngineStarted::TearDown();
    unsetenv(kIcmpServiceVariable);
  }

  // Overwrites any earlier choice, so a test can switch services between loads.
  static void use_service(const char *file) { setenv(kIcmpServiceVariable, file, 1); }

  // The -5 fill lets a test tell untouched fields from written ones.
  static PingResult ping(const char *host, Status &status) {
    PingResult result{-5, -5, -5, -5, -5, -5};
    dll_ping_host(host, &result, &status);
    return result;
  }
};

// TTL 2 is the destination, so the walk sends one echo at 255 and one at 2, then stops on the
// matching address: count 2, two sends in all. Zero open handles shows the handle was closed.
TEST_F(FakeNetworkTest, DestinationOneRouterAwayIsTheOnlyListedHop) {
  fake_icmp::script({.destination_ttl = 2});
  Status status;
  const PingResult result = ping(kDestination, status);
  EXPECT_EQ(status.code(), SONDEX_SUCCESS);
  EXPECT_EQ(result.hops, 2);
  EXPECT_EQ(result.ping, 7);
  EXPECT_EQ(result.find_site + result.connect + result.rate + result.elapsed, 0);
  EXPECT_EQ(fake_icmp::sends_at(255), 1);
  EXPECT_EQ(fake_icmp::sends_at(2), 1);
  EXPECT_EQ(fake_icmp::total_sends(), 2);
  EXPECT_EQ(fake_icmp::open_handles(), 0);

  const Route route = read_route(kDestination, 0);
  EXPECT_EQ(route.kind, ITERATOR_ROUTE);
  EXPECT_EQ(route.listed, 1);
  // Each expected hop is round-trip time, name, address; flag 0 gives "Not Resolved".
  EXPECT_EQ(route.hops, (std::vector<Hop>{{7, "Not Resolved", kDestination}}));
}

// TTLs 2, 3 and 4 are routers and TTL 5 is the destination, so count 5 lists four hops.
TEST_F(FakeNetworkTest, DestinationAtTtlFiveListsTheRoutersAtTwoToFourThenItself) {
  fake_icmp::script({.destination_ttl = 5});
  const Route route = read_route(kDestination, 0);
  EXPECT_EQ(route.code, SONDEX_SUCCESS);
  EXPECT_EQ(route.listed, 4);
  EXPECT_EQ(route.hops, (std::vector<Hop>{{7, "Not Resolved", router(2)},
                                          {7, "Not Resolved", router(3)},
                                          {7, "Not Resolved", router(4)},
                                          {7, "Not Resolved", kDestination}}));
  Status status;
  EXPECT_EQ(ping(kDestination, status).hops, 5);
}

// The silent TTL 3 uses all 11 sends and yields an empty address text with -1. Empty text differs
// from the destination's, so the walk goes on.
TEST_F(FakeNetworkTest, SilentRouterIsListedWithoutTimeOrAddressAndTheWalkGoesOn) {
  fake_icmp::script({.destination_ttl = 5, .silent_ttls = {3}});
  const Route route = read_route(kDestination, 0);
  EXPECT_EQ(route.listed, 4);
  ASSERT_EQ(route.hops.size(), 4u);
  EXPECT_EQ(route.hops[1], (Hop{-1, "Not Resolved", ""}));
  EXPECT_EQ(route.hops[3].address, kDestination);
  EXPECT_EQ(fake_icmp::sends_at(3), CPinger::kMaxSends);
}

// Unanswered sends are retried, so the fourth send answers at both TTL 255 and TTL 2.
TEST_F(FakeNetworkTest, DestinationAnsweringOnlyTheFourthSendCostsExactlyFourSends) {
  fake_icmp::script({.destination_ttl = 2, .answer_every = 4});
  Status status;
  const PingResult result = ping(kDestination, status);
  EXPECT_EQ(result.hops, 2);
  EXPECT_EQ(result.ping, 7);
  EXPECT_EQ(fake_icmp::sends_at(255), 4);
  EXPECT_EQ(fake_icmp::sends_at(2), 4);
}

// Without an answer to the first echo the destination text is empty, so the
// walk ends at the first silent hop: here the destination itself, or a
// silent destination behind answering routers.
TEST_F(FakeNetworkTest, SilentDestinationCostsElevenSendsPerSilentTtlAndEndsTheWalk) {
  // The destination's TTL and the expected hop count of the walk.
  struct Case {
    int destination_ttl;
    int hops;
  };
  // With the first echo silent, its address text is empty. The first silent hop also has empty
  // text and matches it. At TTL 2 that is the destination; at TTL 4, routers 2 and 3 answer first.
  for (const Case c : {Case{2, 2}, Case{4, 4}}) {
    SCOPED_TRACE(c.destination_ttl);
    fake_icmp::script({.destination_ttl = c.destination_ttl, .destination_silent = true});
    Status status;
    const PingResult result = ping(kDestination, status);
    EXPECT_EQ(status.code(), SONDEX_SUCCESS);
    EXPECT_EQ(result.hops, c.hops);
    EXPECT_EQ(result.ping, -1);
    EXPECT_EQ(fake_icmp::sends_at(255), CPinger::kMaxSends);
    EXPECT_EQ(fake_icmp::sends_at(c.destination_ttl), CPinger::kMaxSends);
    // For TTL 4: 11 sends at 255, one each at TTL 2 and 3, then 11 at TTL 4: 2 * 11 + 4 - 2 = 24.
    EXPECT_EQ(fake_icmp::total_sends(), 2 * CPinger::kMaxSends + c.destination_ttl - 2);

    const Route route = read_route(kDestination, 0);
    // The listed hops are one fewer than the count; the last is the silent destination.
    ASSERT_EQ(route.hops.size(), static_cast<size_t>(c.hops - 1));
    EXPECT_EQ(route.hops.back(), (Hop{-1, "Not Resolved", ""}));
  }
}

// A path whose routers answer every probe from another address never shows
// the first echo's answerer again: the walk still ends after TTL 255.
TEST_F(FakeNetworkTest, RouteThatNeverReachesTheDestinationEndsAfterTtl255) {
  // No hop ever answers from the first echo's address, so the loop runs TTL 2 to 255. That is 254
  // probes, count 255, and 254 listed hops. The total of 255 sends is one first echo plus one per
  // walk TTL, two of them at TTL 255.
  fake_icmp::script({.destination_ttl = 256, .load_balanced = true});
  const Route route = read_route(kDestination, 0);
  EXPECT_EQ(route.code, SONDEX_SUCCESS);
  EXPECT_EQ(route.listed, 254);
  EXPECT_EQ(route.hops.size(), 254u);
  EXPECT_EQ(fake_icmp::sends_at(255), 2);
  EXPECT_EQ(fake_icmp::total_sends(), 255);
}

// A text with "http" anywhere past its start fails in crack_host with 506 before any handle is
// opened.
TEST_F(FakeNetworkTest, HostTextWithHttpInsideIsRefusedAndNothingIsProbed) {
  fake_icmp::script({});
  for (const char *text : {"www.http.com", "10.9.9.9/http", "HOST.HTTP", "xhttp://10.9.9.9"}) {
    SCOPED_TRACE(text);
    Status status;
    const PingResult result = ping(text, status);
    EXPECT_EQ(status.code(), 506);
    EXPECT_EQ(status.error_class(), "CMonitor");
    EXPECT_EQ(status.operation(), "probe.crack_URL");
    // The ping record is not written on this failure.
    EXPECT_EQ(result.hops, -5);  // untouched

    Status route_status;
    uint16_t kind = ITERATOR_URL;
    dll_initialize_route_iterator(&kind, text, 1, &route_status);
    EXPECT_EQ(route_status.code(), 506);
    // The iterator kind stays as it was given.
    EXPECT_EQ(kind, ITERATOR_URL);
  }
  EXPECT_EQ(fake_icmp::opened_handles(), 0);
  EXPECT_EQ(fake_icmp::total_sends(), 0);
}

// The prefix match ignores case; the remaining address is walked normally, 3 hops.
TEST_F(FakeNetworkTest, LeadingHttpPrefixInAnyCaseIsDropped) {
  fake_icmp::script({.destination_ttl = 3});
  Status status;
  EXPECT_EQ(ping("HtTp://10.9.9.9", status).hops, 3);
  EXPECT_EQ(status.code(), SONDEX_SUCCESS);
}

struct FailureCase {
  // The service file to load, or the fake network with a refused open.
  const char *service;  // nullptr: the fake network with a failing open
  const char *host;
  uint16_t code;
};

class FailureTest : public FakeNetworkTest, public ::testing::WithParamInterface<FailureCase> {};

// A failed ping zeroes its record; a failed route marks the iterator invalid
// and leaves the earlier route readable as it was.
TEST_P(FailureTest, FailedWalkZeroesThePingAndInvalidatesTheIterator) {
  // A good route is read first, and its position is moved by hand. After the failure, the checks
  // can show that the earlier count and cursor survive.
  fake_icmp::script({.destination_ttl = 3});
  const Route before = read_route(kDestination, 0);
  ASSERT_EQ(before.listed, 2);
  route_cursor().cursor = 1;

  // Only the case without a service file scripts a refused open.
  fake_icmp::script({.destination_ttl = 3, .open_fails = GetParam().service == nullptr});
  // The next load reads this file, because the variable is read at every load.
  if (GetParam().service != nullptr) use_service(GetParam().service);
  Status status;
  const PingResult result = ping(GetParam().host, status);
  EXPECT_EQ(status.code(), GetParam().code);
  EXPECT_EQ(status.error_class(), "UNKNOWN");
  EXPECT_EQ(status.operation(), "UNKNOWN");
  // Every field of a failed ping comes back as zero, none left at -5.
  EXPECT_EQ(result.hops + result.ping + result.find_site + result.connect + result.rate + result.elapsed, 0);

  const Route after = read_route(GetParam().host, 1);
  EXPECT_EQ(after.code, GetParam().code);
  EXPECT_EQ(after.kind, ITERATOR_INVALID);
  EXPECT_EQ(route_cursor().cursor, 1);
  EXPECT_EQ(route_cursor().count, 3);
  // No case gets as far as a send. A missing send entry fails in echo before the first send, and
  // its open handle is still closed.
  EXPECT_EQ(fake_icmp::total_sends(), 0);
  EXPECT_EQ(fake_icmp::open_handles(), 0);
}

// The codes map as follows. 601: the file does not load. 603: the open or send entry point is
// missing. 602: the host does not resolve, including a null text. 604: the service refuses the
// open.
INSTANTIATE_TEST_SUITE_P(Codes, FailureTest,
                         ::testing::Values(FailureCase{"/nonexistent/libsondex-icmp.so", kDestination, 601},
                                           FailureCase{FAKE_ICMP_WITHOUT_OPEN, kDestination, 603},
                                           FailureCase{FAKE_ICMP_WITHOUT_SEND, kDestination, 603},
                                           FailureCase{FAKE_ICMP_SERVICE, "no-such-host.invalid", 602},
                                           FailureCase{FAKE_ICMP_SERVICE, nullptr, 602},
                                           FailureCase{nullptr, kDestination, 604}));

// The middle load fails with kIcmpNotLoaded even though the pinger held a loaded service. The
// third load succeeds again, so nothing is kept from an earlier load.
TEST_F(FakeNetworkTest, ServiceFileIsReadFromTheEnvironmentAtEveryLoad) {
  fake_icmp::script({.destination_ttl = 2});
  CPinger pinger;
  for (const char *file : {FAKE_ICMP_SERVICE, "/nonexistent/libsondex-icmp.so", FAKE_ICMP_SERVICE}) {
    use_service(file);
    CStatus status;
    pinger.load_icmp(status);
    EXPECT_EQ(status.code(), file == std::string(FAKE_ICMP_SERVICE) ? kSuccess : kIcmpNotLoaded) << file;
  }
}

TEST_F(FakeNetworkTest, ResolveFlagNamesHopsByReverseLookupWhenTheyAreRead) {
  // Only the router at TTL 2 answers from an address with a hosts entry. The router at TTL 3 and
  // the destination have none, so their reverse lookups give "Not Identified".
  fake_icmp::script({.destination_ttl = 4, .router_addresses = {{2, 0x0100007f}}});  // 127.0.0.1
  // Flags 1 and 2 both give named hops here.
  for (uint16_t flag : {1, 2}) {
    const Route named = read_route(kDestination, flag);
    EXPECT_EQ(named.hops, (std::vector<Hop>{{7, "localhost", "127.0.0.1"},
                                            {7, "Not Identified", router(3)},
                                            {7, "Not Identified", kDestination}}));
  }
  // Flag 0 leaves every hop "Not Resolved" without a lookup.
  EXPECT_EQ(read_route(kDestination, 0).hops[0].name, "Not Resolved");

  // A ping while a named route is being read replaces the hops and their
  // naming, but not the position.
  read_route(kDestination, 1);
  // The cursor points at hop 0 before the ping replaces the table.
  route_cursor().cursor = 0;
  fake_icmp::script({.destination_ttl = 2});
  Status status;
  // The ping walks the new two-hop network, rewriting hop 0 and the naming choice of the pinger,
  // but not the route cursor.
  ping(kDestination, status);
  uint16_t kind = ITERATOR_ROUTE;
  char name[1024], address[128];
  // The first field is the round-trip output, which the call fills.
  HopView view{0, name, address};
  dll_hop_description_of(&kind, &view, &status);
  EXPECT_EQ(std::string(name), "Not Resolved");
  EXPECT_EQ(std::string(address), kDestination);
  // The count stays at the named route's 4.
  EXPECT_EQ(route_cursor().count, 4);
}

// TTL 4 gives count 4, three listed hops, and an end position of 3 (count - 1).
TEST_F(FakeNetworkTest, SteppingPastTheLastHopStaysOnTheEnd) {
  fake_icmp::script({.destination_ttl = 4});
  const Route route = read_route(kDestination, 0);
  ASSERT_EQ(route.listed, 3);
  uint16_t kind = ITERATOR_ROUTE;
  Status status;
  route_cursor().cursor = 0;
  for (int cursor = 0; cursor < 3; ++cursor) {
    EXPECT_FALSE(dll_is_empty(&kind, &status));
    dll_next(&kind, &status);
  }
  EXPECT_TRUE(dll_is_empty(&kind, &status));
  // route_next stops at count - 1, so any number of extra steps leaves the cursor at 3.
  for (int i = 0; i < 1000; ++i) dll_next(&kind, &status);
  EXPECT_EQ(route_cursor().cursor, 3);
  EXPECT_TRUE(dll_is_empty(&kind, &status));
  EXPECT_EQ(dll_count(&kind, &status), 3);
  EXPECT_EQ(status.code(), SONDEX_SUCCESS);
  // The last hop is still described from inside the table.
  char name[1024], address[128];
  HopView view{0, name, address};
  // Position 3, one past the last listed hop, is still an index inside the 512-entry hop table.
  dll_hop_description_of(&kind, &view, &status);
  EXPECT_EQ(status.code(), SONDEX_SUCCESS);
}

// Each kind other than the route kind is refused with code 2 and set to invalid. The view and its
// buffers are left as they were.
TEST_F(FakeNetworkTest, HopDescriptionOfAnotherIteratorKindIsRefused) {
  for (uint16_t other : {ITERATOR_METRIC, ITERATOR_URL, ITERATOR_INVALID}) {
    uint16_t kind = other;
    char name[1024] = "untouched", address[128] = "untouched";
    HopView view{-5, name, address};
    Status status;
    dll_hop_description_of(&kind, &view, &status);
    EXPECT_EQ(status.code(), 2);
    EXPECT_EQ(status.error_class(), "dll");
    EXPECT_EQ(status.operation(), "dll_ping_metric_of");
    EXPECT_EQ(kind, ITERATOR_INVALID);
    EXPECT_EQ(view.round_trip_ms, -5);
    EXPECT_EQ(std::string(name), "untouched");
  }
}

// The single echo of the web-site probe, on a CPinger of its own.
TEST_F(FakeNetworkTest, EchoHostGivesTheTimeOfOneEchoWithTtl255) {
  // One pinger is reloaded for every case, so each case uses the service loaded for its own
  // network.
  CPinger pinger;
  struct Case {
    fake_icmp::Network network;
    const char *host;
    int32_t code;
    EchoPair pair;
    int sends;
  };
  // The silent host still succeeds, with -1 after all 11 sends. The unknown host fails with 602
  // before any send and leaves the pair at its -5 fill.
  const Case cases[] = {
      {{.destination_ttl = 2}, kDestination, kSuccess, {0, 7}, 1},
      {{.destination_silent = true}, kDestination, kSuccess, {0, -1}, CPinger::kMaxSends},
      {{}, "no-such-host.invalid", kHostUnknown, {-5, -5}, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.host);
    fake_icmp::script(c.network);
    CStatus status;
    pinger.load_icmp(status);
    EchoPair pair{-5, -5};
    pinger.echo_host(c.host, &pair, status);
    EXPECT_EQ(status.code(), c.code);
    EXPECT_EQ(pair.hops, c.pair.hops);
    EXPECT_EQ(pair.round_trip_ms, c.pair.round_trip_ms);
    EXPECT_EQ(fake_icmp::sends_at(255), c.sends);
    EXPECT_EQ(fake_icmp::open_handles(), 0);
  }
}

TEST_F(FakeNetworkTest, HaltCheckEndsAnUnansweredRequestBetweenSends) {
  fake_icmp::script({.destination_silent = true});
  CPinger pinger;
  // A halt asked for once the third send went unanswered.
  pinger.set_halt_check([] { return fake_icmp::total_sends() >= 3; });
  CStatus status;
  pinger.load_icmp(status);
  EchoPair pair{-5, -5};
  pinger.echo_host(kDestination, &pair, status);
  // A halt is not a failure: the status stays success and the time is -1.
  EXPECT_TRUE(status.is_ok());
  EXPECT_EQ(pair.round_trip_ms, -1);
  EXPECT_EQ(fake_icmp::sends_at(255), 3);
  EXPECT_EQ(fake_icmp::open_handles(), 0);
}

TEST_F(FakeNetworkTest, EchoRecordCarriesTheRepliersDottedAddress) {
  fake_icmp::script({.destination_ttl = 9, .router_addresses = {{3, 0x0100000a}}});  // bytes 10, 0, 0, 1
  CPinger pinger;
  CStatus status;
  pinger.load_icmp(status);
  CPinger::Target target;
  // No handle is opened; echo passes this made-up handle straight to the fake's send.
  target.handle = 42;
  const uint32_t destination = 0x0909090a;
  std::memcpy(target.destination.bytes, &destination, sizeof destination);
  // TTL 3 is scripted to answer from 10.0.0.1.
  const HopRecord record = pinger.echo(target, 3, status);
  EXPECT_EQ(record.host_name, "unknown");
  EXPECT_EQ(record.address_text, "10.0.0.1");
  EXPECT_EQ(record.address, 0x0100000au);
  EXPECT_EQ(record.round_trip_ms, 7);
  EXPECT_FALSE(record.replier.ipv6);
  EXPECT_EQ(record.replier.ipv4(), 0x0100000au);
}

// The fake service predates IPv6: it serves IPv4 as ever, and an IPv6 host,
// a literal or forced by the preferred family, fails as a refused open does.
TEST_F(FakeNetworkTest, ServiceWithoutIpv6EntryPointsRefusesIpv6HostsWith604) {
  fake_icmp::script({});
  struct Case {
    const char *host;
    uint16_t family;
    uint16_t code;
  };
  // IPv6 texts under family 0 or 6 resolve, but the fake has no IPv6 entry points, so open_handle
  // gets kInvalidHandle: 604. A forced family that the text lacks fails name resolution with 602.
  // So does a bracketed IPv4 text.
  const Case cases[] = {
      {"::1", 0, 604},        {"[::1]", 0, 604}, {"http://[::1]", 0, 604},         {"::1", 6, 604},
      {"127.0.0.1", 6, 602},  {"::1", 4, 602},   {"127.0.0.1", 0, SONDEX_SUCCESS}, {"localhost", 4, SONDEX_SUCCESS},
      {"[127.0.0.1]", 0, 602}};  // brackets belong to IPv6 texts alone
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.host) + " family " + std::to_string(c.family));
    testing::Status status;
    // Set for each case, since the family is process-wide.
    dll_prefer_address_family(c.family, &status);
    ASSERT_EQ(status.code(), SONDEX_SUCCESS);
    PingResult result{};
    dll_ping_host(c.host, &result, &status);
    EXPECT_EQ(status.code(), c.code);
  }
  testing::Status status;
  // Reset so later tests start with the default family.
  dll_prefer_address_family(0, &status);
  EXPECT_EQ(fake_icmp::open_handles(), 0);
}

TEST_F(FakeNetworkTest, UnknownFamilyIsRefusedAndChangesNothing) {
  fake_icmp::script({});
  testing::Status status;
  dll_prefer_address_family(4, &status);
  // Family 5 is refused, and the 4 set just before stays in force.
  dll_prefer_address_family(5, &status);
  EXPECT_EQ(status.code(), 506);
  EXPECT_EQ(status.error_class(), "dll");
  EXPECT_EQ(status.operation(), "dll_prefer_address_family");
  PingResult result{};
  dll_ping_host("::1", &result, &status);
  EXPECT_EQ(status.code(), 602);  // still IPv4 only
  dll_prefer_address_family(0, &status);
}

// Runs without the fixture, so the engine is never started. The ping finds no host and sends
// nothing.
TEST(PingWithoutSocketsTest, PingBeforeInitializeFindsNoHost) {
  setenv(kIcmpServiceVariable, FAKE_ICMP_SERVICE, 1);
  fake_icmp::script({});
  testing::Status status;
  PingResult result{};
  dll_ping_host(kDestination, &result, &status);
  EXPECT_EQ(status.code(), 602);
  EXPECT_EQ(fake_icmp::total_sends(), 0);
  unsetenv(kIcmpServiceVariable);
}

}  // namespace
}  // namespace sondex
