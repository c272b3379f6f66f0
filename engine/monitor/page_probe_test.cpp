// The probe steps on their own: the page probe over a scripted HTTP session
// and a simulated clock, the ping step over a fake ICMP service. Nothing
// here reaches a network (host names are numeric).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/inbox_testing.h"
#include "diag/pinger.h"
#include "fake_icmp.h"
#include "monitor/fake_clock_testing.h"
#include "monitor/fake_http_session_testing.h"
#include "monitor/monitor.h"
#include "sondex.h"

namespace sondex {
namespace {

using testing::FakeClock;
using testing::FakeHttpSessions;
using testing::HttpLog;
using testing::HttpScript;

// The time stamp every written record must carry: the fake clock's starting second, narrowed to
// the record's 32-bit field.
constexpr int32_t kStamp = static_cast<int32_t>(FakeClock::kStartSeconds);

// A record whose every field shows whether a step wrote it.
PingMetric untouched() {
  PingMetric m;
  // 77 in every field, so any field a step writes shows up as a difference when the whole record
  // is compared.
  m.hops = m.ping = m.find_site = m.connect = m.rate = m.time_stamp = 77;
  m.elapsed = 77;
  return m;
}

class PageProbeTest : public ::testing::Test {
 protected:
  // The record and status are fresh on each call, but script_ and log_ are not, so a looping test
  // carries its script settings from case to case unless it resets them itself.
  void probe(const std::string &address) {
    record_ = untouched();
    status_ = CStatus();
    monitor_.probe_page(address, record_, status_);
  }

  FakeClock clock_;
  HttpScript script_;
  HttpLog log_;
  // Members are built in declaration order, so script_ and log_ already exist when sessions_ is
  // built from them.
  FakeHttpSessions sessions_{script_, log_};
  CMonitor monitor_;
  PingMetric record_;
  CStatus status_;
};

// The page is fetched over IPv4 as ever, unless its host is an IPv6 address
// or IPv6 is the preferred family.
TEST_F(PageProbeTest, FetchGoesOverIpv6ForIpv6HostsOrWhenIpv6IsPreferred) {
  const struct {
    const char *address;
    platform::AddressFamily family;
    bool ipv6;
  } cases[] = {
      {"http://127.0.0.1/", platform::AddressFamily::any, false},
      {"localhost/page", platform::AddressFamily::any, false},
      {"http://[2001:db8::1]/page", platform::AddressFamily::any, true},
      {"[::1]", platform::AddressFamily::any, true},
      {"http://[::1]/", platform::AddressFamily::ipv4, true},  // a literal is what it is
      {"localhost/page", platform::AddressFamily::ipv6, true},
      {"localhost/page", platform::AddressFamily::ipv4, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.address);
    set_preferred_family(c.family);
    // Primed to the opposite of the expected value, so the check proves the probe chose the family
    // rather than leaving it. "localhost/page" under any stays IPv4 because no ping step ran, so
    // ipv6_ping_host_ is empty.
    log_.ipv6 = !c.ipv6;
    probe(c.address);
    EXPECT_TRUE(status_.is_ok()) << status_.operation();
    EXPECT_EQ(log_.ipv6, c.ipv6);
  }
  // The preferred family outlives the test, so it is put back to any for the tests that follow.
  set_preferred_family(platform::AddressFamily::any);
}

// elapsed starts before the request is sent and the fake session spends the lookup and connect
// time inside it, so it is 3+5+20+40 = 68. The 5000-byte body takes four reads of 1023 and a fifth
// that brings 908, which is short and ends the loop.
TEST_F(PageProbeTest, TimesEachPhaseAndCountsTheBodyInPiecesOf1023) {
  script_.lookup_ms = 3;
  script_.connect_ms = 5;
  script_.answer_ms = 20;
  script_.body_ms = 40;
  script_.body = 5000;
  probe("http://127.0.0.1/index.html");
  EXPECT_TRUE(status_.is_ok()) << status_.operation();
  EXPECT_EQ(log_.agents, std::vector<std::string>{"Quorvel"});
  EXPECT_EQ(log_.host, "127.0.0.1");
  EXPECT_EQ(log_.user, "qvagent");
  EXPECT_EQ(log_.path, "/index.html");
  EXPECT_EQ(log_.reads, std::vector<size_t>(5, 1023));  // four whole pieces and the short rest
  EXPECT_EQ(log_.closes, 2);

  PingMetric expected = untouched();
  expected.time_stamp = kStamp;
  expected.find_site = 3;
  expected.connect = 5;
  expected.elapsed = 3 + 5 + 20 + 40;
  expected.rate = 73529;  // 5000 bytes over 0.068 s, truncated
  EXPECT_EQ(record_, expected);
  EXPECT_EQ(monitor_.phase_times().find_site, 3);
  EXPECT_EQ(monitor_.phase_times().connect, 5);
  EXPECT_EQ(monitor_.phase_times().rate, 73529);
  EXPECT_EQ(monitor_.phase_times().elapsed, 68u);
  // phase_clock_ moves last at connected_to_server, and the receiving notification leaves it
  // alone. With the probe's first mark at 0 ms, it ends at 3+5.
  EXPECT_EQ(monitor_.phase_clock(), static_cast<int32_t>(3 + 5));  // the connection's mark
}

// Only the body takes time here, so elapsed equals body_ms. For example, 1023 bytes over 1 ms give
// 1023/0.001 = 1023000, and 3,000,000 bytes over 1 ms would be 3e9, so the rate is held at
// INT32_MAX. With no time passed the rate is -1, even with 100 bytes.
TEST_F(PageProbeTest, RateIsMinusOneWhenNoTimePassedAndHeldAtItsLargestWhenBeyondRange) {
  const struct {
    uint64_t body;
    uint32_t body_ms;
    int32_t rate;
  } cases[] = {
      {100, 0, -1},
      {0, 0, -1},
      {0, 7, 0},
      {1023, 1, 1023000},
      {3'000'000, 1, 2147483647},  // 3e9 bytes per second does not fit
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.body);
    script_.body = c.body;
    script_.body_ms = c.body_ms;
    log_.reads.clear();
    probe("127.0.0.1");
    EXPECT_TRUE(status_.is_ok());
    EXPECT_EQ(record_.elapsed, c.body_ms);
    EXPECT_EQ(record_.rate, c.rate);
  }
}

// A full first read of 1023 does not end the loop, so a second read that brings nothing is needed
// to see the end.
TEST_F(PageProbeTest, PageOfExactly1023BytesTakesASecondReadOfNothing) {
  script_.body = 1023;
  script_.body_ms = 1;
  probe("127.0.0.1");
  EXPECT_EQ(log_.reads.size(), 2u);
  EXPECT_EQ(record_.rate, 1023000);
}

// A failed read sets no status and its bytes still count. With a break after 1023, one full read
// is followed by a failing one (2 reads). With a break after 3000, the reads bring 1023, 1023 and
// then 954 in a failing read (3 reads). Over one second the rate equals the byte count.
TEST_F(PageProbeTest, BrokenBodyEndsWithoutAFailureAndCountsEveryByteThatCame) {
  const struct {
    uint64_t breaks_after;
    size_t reads;
  } cases[] = {{0, 1}, {1000, 1}, {1023, 2}, {2 * 1023, 3}, {3000, 3}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.breaks_after);
    script_.body = 100000;
    script_.breaks_after = c.breaks_after;
    script_.body_ms = 1000;
    log_.reads.clear();
    probe("127.0.0.1");
    EXPECT_TRUE(status_.is_ok());
    EXPECT_EQ(log_.reads.size(), c.reads);
    EXPECT_EQ(record_.elapsed, 1000u);
    EXPECT_EQ(record_.rate, static_cast<int32_t>(c.breaks_after));  // bytes over one second
  }
}

// The second probe gets no notifications, so find_site and connect are the zeros the reset left,
// not 4 and 6. The script's lookup and connect still take their time, which keeps elapsed at 10.
TEST_F(PageProbeTest, PhaseTimesOfAnEarlierProbeAreNotReported) {
  script_.lookup_ms = 4;
  script_.connect_ms = 6;
  probe("127.0.0.1");
  EXPECT_EQ(record_.find_site, 4);
  EXPECT_EQ(record_.connect, 6);
  script_.notifies = false;
  probe("127.0.0.1");
  EXPECT_TRUE(status_.is_ok());
  EXPECT_EQ(record_.find_site, 0);
  EXPECT_EQ(record_.connect, 0);
  EXPECT_EQ(record_.elapsed, 10u);
}

// Each failure: its code and texts, how far the probe went, and which
// fields of the record it wrote.
TEST_F(PageProbeTest, FailuresReportTheirStepAndStopWhereTheyShould) {
  struct Case {
    const char *name;
    void (*arrange)(HttpScript &);
    const char *address;
    int32_t code;
    const char *error_class;
    const char *operation;
    int sends;
    size_t reads;
    bool timed;  // find_site, connect, rate and elapsed written
  };
  // A missing session and a failed connect share one check, so both report probe.InternetOpen.
  // When the request is not opened, the send is skipped. A close failure reports code 110 even
  // after a 404. When neither close succeeds, the test expects the connection's texts, set last.
  const Case cases[] = {
      {"no session", [](HttpScript &s) { s.no_session = true; }, "127.0.0.1", 500, "CMonitor", "probe.InternetOpen", 0,
       0, false},
      {"no connection", [](HttpScript &s) { s.connect_ok = false; }, "127.0.0.1", 500, "CMonitor", "probe.InternetOpen",
       0, 0, false},
      {"request not opened", [](HttpScript &s) { s.open_ok = false; }, "127.0.0.1", 500, "CMonitor",
       "probe.SendRequest", 0, 0, false},
      {"not sent", [](HttpScript &s) { s.send_ok = false; }, "127.0.0.1", 500, "CMonitor", "probe.SendRequest", 1, 0,
       false},
      {"no status code", [](HttpScript &s) { s.status_ok = false; }, "127.0.0.1", 500, "CMonitor",
       "probe.HttpQueryInfo", 1, 0, true},
      {"404", [](HttpScript &s) { s.status = "404"; }, "127.0.0.1", 500, "CMonitor", "probe.HttpQueryInfo not 2xx", 1,
       0, true},
      {"302 not followed", [](HttpScript &s) { s.status = "302"; }, "127.0.0.1", 500, "CMonitor",
       "probe.HttpQueryInfo not 2xx", 1, 0, true},
      {"request not closed", [](HttpScript &s) { s.close_request_ok = false; }, "127.0.0.1", 110, "CMonitor",
       "probe.the_request", 1, 1, true},
      {"connection not closed", [](HttpScript &s) { s.close_connection_ok = false; }, "127.0.0.1", 110, "CMonitor",
       "probe.the_HTTP_connection", 1, 1, true},
      {"neither closed", [](HttpScript &s) { s.close_request_ok = s.close_connection_ok = false; }, "127.0.0.1", 110,
       "CMonitor", "probe.the_HTTP_connection", 1, 1, true},
      {"404 and not closed", [](HttpScript &s) { s.status = "404", s.close_request_ok = false; }, "127.0.0.1", 110,
       "CMonitor", "probe.the_request", 1, 0, true},
      {"https", [](HttpScript &) {}, "https://127.0.0.1/", 506, "CMonitor", "probe.crack_URL", 0, 0, false},
      {"http inside", [](HttpScript &) {}, "www.http.test/", 506, "CMonitor", "probe.crack_URL", 0, 0, false},
      {"scheme without slashes", [](HttpScript &) {}, "http:127.0.0.1", 506, "CMonitor", "probe.crack_URL", 0, 0,
       false},
      {"scheme alone", [](HttpScript &) {}, "http", 506, "CMonitor", "probe.crack_URL", 0, 0, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Script and log are rebuilt for each case, so one case's arrangement cannot leak into the
    // next.
    script_ = HttpScript{};
    script_.body_ms = 9;
    c.arrange(script_);
    log_ = HttpLog{};
    probe(c.address);
    EXPECT_EQ(status_.code(), c.code);
    EXPECT_EQ(status_.error_class(), c.error_class);
    EXPECT_EQ(status_.operation(), c.operation);
    // The session is opened before the address is parsed, so even addresses that are rejected open
    // exactly one.
    EXPECT_EQ(log_.agents.size(), 1u);  // the session is opened first, whatever follows
    EXPECT_EQ(log_.sends, c.sends);
    EXPECT_EQ(log_.reads.size(), c.reads);
    PingMetric expected = untouched();
    expected.time_stamp = kStamp;
    if (c.timed) {
      expected.find_site = expected.connect = 0;
      // Time passes only while the body is read. A status failure reads nothing, so elapsed is 0
      // and the rate is -1. A close failure reads an empty body over 9 ms, giving a rate of 0.
      expected.elapsed = c.reads > 0 ? 9 : 0;
      expected.rate = c.reads > 0 ? 0 : -1;
    }
    EXPECT_EQ(record_, expected);
  }
}

TEST_F(PageProbeTest, AddressIsSplitIntoHostAndPathWithItsLetterCase) {
  const struct {
    const char *address;
    const char *host;
    const char *path;
  } cases[] = {
      {"127.0.0.1", "127.0.0.1", ""},
      {"Host.Test/A/b?C=d", "Host.Test", "/A/b?C=d"},
      {"HTTP://Host.Test/Index.HTML", "Host.Test", "/Index.HTML"},
      {"hTtP://h.test", "h.test", ""},
      {"http://h.test:8080/x", "h.test:8080", "/x"},  // the port stays part of the host
      {"h.test\\x/y", "h.test\\x", "/y"},
      {"http://", "", ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.address);
    probe(c.address);
    EXPECT_EQ(log_.host, c.host);
    EXPECT_EQ(log_.path, c.path);
  }
}

// The ping step over the fake ICMP service, with the engine started so
// that host texts can be resolved.
class PingStepTest : public ::testing::Test {
 protected:
  // The engine must be started, as this test checks by the returned code, before host texts
  // resolve. The variable sends the pinger to the fake ICMP service, scripted with a default
  // network.
  void SetUp() override {
    testing::Status out;
    dll_initialize(&out);
    ASSERT_EQ(out.code(), 702);
    setenv(kIcmpServiceVariable, FAKE_ICMP_SERVICE, 1);
    fake_icmp::script(fake_icmp::Network{});
  }
  // The variable is unset before the engine is finalized, mirroring SetUp in reverse.
  void TearDown() override {
    unsetenv(kIcmpServiceVariable);
    testing::Status out;
    dll_finalize(&out);
  }

  FakeClock clock_;
  CMonitor monitor_;
};

TEST_F(PingStepTest, EchoesTheHostOfTheAddress) {
  const struct {
    const char *address;
    fake_icmp::Network network;
    int32_t code;
    int32_t ping;
    int sends;
  } cases[] = {
      {"127.0.0.1", {}, 702, 7, 1},
      {"http://127.0.0.1/a/b", {}, 702, 7, 1},
      {"HTTP://127.0.0.1", {}, 702, 7, 1},
      {"127.0.0.1/a\\b", {}, 702, 7, 1},
      {"127.0.0.1\\a/b", {}, 602, 0, 0},  // a "/" is cut at first, so the backslash stays
      {"127.0.0.1\\a", {}, 702, 7, 1},
      {"127.0.0.1", {.round_trip_ms = 0}, 702, 0, 1},
      {"127.0.0.1", {.destination_silent = true}, 702, -1, CPinger::kMaxSends},
      {"127.0.0.1", {.open_fails = true}, 604, 0, 0},
      {"127.0.0.1:80", {}, 602, 0, 0},
  };
  // In the 602 cases a host was found but no echo was sent, and the record is still zeroed and
  // stamped. A silent destination uses every allowed send and leaves status ok with a ping of -1.
  // open_handles being 0 shows each pinger gave its handle back.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.address);
    fake_icmp::script(c.network);
    PingMetric record = untouched();
    CStatus status;
    monitor_.ping_step(c.address, record, status);
    PingMetric expected = untouched();
    expected.hops = 0;
    expected.ping = c.ping;
    expected.time_stamp = kStamp;
    EXPECT_EQ(status.code(), c.code);
    EXPECT_EQ(record, expected);
    EXPECT_EQ(fake_icmp::total_sends(), c.sends);
    EXPECT_EQ(fake_icmp::open_handles(), 0);
  }
}

TEST_F(PingStepTest, FailureBeforeTheEchoZeroesHopsAndPingButHttpInsideLeavesTheRecord) {
  const struct {
    const char *name;
    const char *service;
    const char *address;
    int32_t code_before;
    int32_t code;
    bool written;
  } cases[] = {
      {"no service", "/nonexistent/libsondex-icmp.so", "127.0.0.1", 702, 601, true},
      {"failure carried in", FAKE_ICMP_SERVICE, "127.0.0.1", 502, 502, true},
      {"http inside", FAKE_ICMP_SERVICE, "www.http.test", 702, 506, false},
      {"https", FAKE_ICMP_SERVICE, "https://127.0.0.1/", 702, 602, true},
  };
  // A status that already failed skips the echo and keeps its code, but the record is still
  // zeroed. "http inside" is refused by ping_host_of, so ping_step returns before touching the
  // record. No case sends an echo.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    setenv(kIcmpServiceVariable, c.service, 1);
    fake_icmp::script(fake_icmp::Network{});
    PingMetric record = untouched();
    CStatus status;
    if (c.code_before != 702) status.set_unknown(c.code_before);
    monitor_.ping_step(c.address, record, status);
    EXPECT_EQ(status.code(), c.code);
    PingMetric expected = untouched();
    if (c.written) {
      expected.hops = expected.ping = 0;
      expected.time_stamp = kStamp;
    }
    EXPECT_EQ(record, expected);
    EXPECT_EQ(fake_icmp::total_sends(), 0);
  }
}

}  // namespace
}  // namespace sondex
