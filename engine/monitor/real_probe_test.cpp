// Real-mode probes against the test HTTP server on 127.0.0.1 port 80 and the
// real ICMP service, inside the private network namespace the test runs in.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "diag/pinger.h"
#include "http_server_testing.h"
#include "monitor/monitor.h"
#include "monitor/series_testing.h"
#include "netns_testing.h"
#include "silent_name_server_testing.h"
#include "sondex.h"
#include "store/metric_store.h"

namespace sondex {
namespace {

using namespace std::chrono_literals;
using testing::Events;
using testing::finish_series;
using testing::records_of;
using testing::schedule;
using testing::start;

// What one direct page probe gave.
struct Probe {
  PingMetric record;
  CStatus status;
};

class RealProbeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    suite_.start();
    setenv(kIcmpServiceVariable, ICMP_SERVICE, 1);
  }
  static void TearDownTestSuite() {
    suite_.stop();
    unsetenv(kIcmpServiceVariable);
  }
  void SetUp() override {
    if (!suite_.skip_reason.empty()) GTEST_SKIP() << "SKIPPED: " << suite_.skip_reason;
    ASSERT_NE(suite_.server, nullptr) << suite_.start_error;
    server_ = suite_.server.get();
    testing::Status out;
    dll_initialize(&out);
    ASSERT_EQ(out.code(), 702);
    seen_before_ = server_->requests().size();
  }
  void TearDown() override {
    platform::set_http_session_factory({});
    testing::Status out;
    dll_finalize(&out);
  }

  static Probe probe_page(const std::string &address) {
    Probe p;
    CMonitor monitor;
    monitor.probe_page(address, p.record, p.status);
    return p;
  }

  // The requests the server saw since the test began.
  std::vector<platform::SeenRequest> seen() const {
    auto all = server_->requests();
    return {all.begin() + static_cast<std::ptrdiff_t>(seen_before_), all.end()};
  }

  static platform::SuiteServer suite_;
  platform::TestHttpServer *server_ = nullptr;
  size_t seen_before_ = 0;
  testing::EventLog log_;
};

platform::SuiteServer RealProbeTest::suite_;

// find_site begins just before the server is named, elapsed only after the
// request has been prepared, so in whole milliseconds the lookup and the
// connection may exceed elapsed by the preparation's time.
constexpr uint32_t kPreparationSlackMs = 5;

// The rate a page of `bytes` over the record's elapsed time must show.
int32_t rate_for(uint64_t bytes, uint32_t elapsed) {
  return elapsed == 0 ? -1 : static_cast<int32_t>(static_cast<double>(bytes) / (elapsed * 0.001));
}

TEST_F(RealProbeTest, PageProbeRequestsThePageAndCountsItsBody) {
  const struct {
    const char *address;
    const char *target;  // what the server must see ("" none)
    uint64_t bytes;
    uint32_t at_least_ms;
  } cases[] = {
      {"http://127.0.0.1/?size=5000", "/?size=5000", 5000, 0},
      {"127.0.0.1/?size=1023", "/?size=1023", 1023, 0},
      {"HTTP://LocalHost/?size=10&Case=Kept", "/?size=10&Case=Kept", 10, 0},
      {"127.0.0.1", "/", 0, 0},
      {"localhost/?size=3000&chunked=100", "/?size=3000&chunked=100", 3000, 0},
      {"http://127.0.0.1/?size=2000000", "/?size=2000000", 2000000, 0},
      {"http://127.0.0.1/?size=10&delay=300", "/?size=10&delay=300", 10, 300},
      {"http://127.0.0.1/?size=100&status=204", "/?size=100&status=204", 0, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.address);
    seen_before_ = server_->requests().size();
    const Probe p = probe_page(c.address);
    ASSERT_TRUE(p.status.is_ok()) << p.status.code() << " " << p.status.operation();
    const auto requests = seen();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, c.target);
    const PingMetric &r = p.record;
    EXPECT_GE(r.find_site, 0);
    EXPECT_GE(r.connect, 0);
    // elapsed runs over the lookup and the connection.
    EXPECT_LE(static_cast<uint32_t>(r.find_site + r.connect), r.elapsed + kPreparationSlackMs);
    EXPECT_GE(r.elapsed, c.at_least_ms);
    EXPECT_EQ(r.rate, rate_for(c.bytes, r.elapsed));
    if (c.bytes > 0 && r.elapsed > 0) {
      EXPECT_GT(r.rate, 0);
    }
  }
}

TEST_F(RealProbeTest, PageProbeFailuresAndTheRequestsTheyMade) {
  const struct {
    const char *address;
    int32_t code;
    const char *operation;
    size_t requests;
  } cases[] = {
      {"http://127.0.0.1/?status=404&size=50", 500, "probe.HttpQueryInfo not 2xx", 1},
      {"127.0.0.1/?status=500", 500, "probe.HttpQueryInfo not 2xx", 1},
      {"https://127.0.0.1/", 506, "probe.crack_URL", 0},
      {"127.0.0.1/http/page", 506, "probe.crack_URL", 0},
      {"127.0.0.1:80/", 500, "probe.SendRequest", 0},  // the port stays part of the host
      {"127.0.0.2/", 500, "probe.SendRequest", 0},     // nothing listens there
      {"no-such-host.invalid/", 500, "probe.SendRequest", 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.address);
    seen_before_ = server_->requests().size();
    const Probe p = probe_page(c.address);
    EXPECT_EQ(p.status.code(), c.code);
    EXPECT_EQ(p.status.error_class(), "CMonitor");
    EXPECT_EQ(p.status.operation(), c.operation);
    EXPECT_EQ(seen().size(), c.requests);
  }
}

TEST_F(RealProbeTest, RequestCarriesAgentAcceptAndNoCacheAndOffersCredentialsOnlyWhenAsked) {
  ASSERT_TRUE(probe_page("localhost/?size=1").status.is_ok());
  ASSERT_TRUE(probe_page("127.0.0.1/?auth=1&size=1").status.is_ok());
  const auto requests = seen();
  ASSERT_EQ(requests.size(), 3u);
  const std::pair<const char *, const char *> expected[] = {
      {"User-Agent", "Quorvel"}, {"Accept", "*/*"}, {"Cache-Control", "no-cache"}, {"Pragma", "no-cache"}};
  for (const auto &[name, value] : expected) {
    ASSERT_NE(requests[0].header(name), nullptr) << name;
    EXPECT_EQ(*requests[0].header(name), value) << name;
  }
  EXPECT_EQ(requests[0].header("Authorization"), nullptr);
  EXPECT_EQ(requests[1].header("Authorization"), nullptr);
  ASSERT_NE(requests[2].header("Authorization"), nullptr);
  EXPECT_EQ(*requests[2].header("Authorization"), "Basic cXZhZ2VudDo=");  // "qvagent:"
}

TEST_F(RealProbeTest, BodyCutShortCountsEveryByteThatArrived) {
  platform::set_http_session_factory([](const std::string &agent) {
    return platform::make_curl_http_session(agent, {2000ms, 300ms});
  });
  const struct {
    const char *address;
    uint64_t bytes;
    uint32_t at_least_ms;
  } cases[] = {
      // The server closes the connection in the middle of the body.
      {"127.0.0.1/?size=100000&break_after=3000&delay=20", 3000, 20},
      // The server falls silent until the stall limit ends the transfer.
      {"127.0.0.1/?size=100000&stall_after=5000", 5000, 300},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.address);
    const Probe p = probe_page(c.address);
    EXPECT_TRUE(p.status.is_ok());
    EXPECT_GE(p.record.elapsed, c.at_least_ms);
    // The rate over tens of milliseconds tells a byte apart.
    EXPECT_EQ(p.record.rate, rate_for(c.bytes, p.record.elapsed));
  }
}

TEST_F(RealProbeTest, PageOf100MegabytesIsCountedWithoutKeepingIt) {
  rusage before{};
  getrusage(RUSAGE_SELF, &before);
  const uint64_t size = 100ull * 1024 * 1024;
  const Probe p = probe_page("127.0.0.1/?size=" + std::to_string(size));
  rusage after{};
  getrusage(RUSAGE_SELF, &after);
  ASSERT_TRUE(p.status.is_ok());
  EXPECT_GT(p.record.rate, 0);
  // The rate may be held at its largest on a fast machine; otherwise it
  // must account for every byte.
  if (p.record.rate != 2147483647) {
    EXPECT_EQ(p.record.rate, rate_for(size, p.record.elapsed));
  }
  // ru_maxrss is in kilobytes; keeping the page would add 100 MB.
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 16 * 1024);
}

// A site that sends for ever, or a byte at a time, must not hold the
// worker: its probe ends at the deadline or the body cap, counts what came,
// and the round goes on to the next site.
TEST_F(RealProbeTest, EndlessAndDrippingPagesEndAtTheBoundsAndTheRoundGoesOn) {
  constexpr uint64_t kCap = 1000000;
  platform::set_http_session_factory([](const std::string &agent) {
    return platform::make_curl_http_session(agent, {2000ms, 60000ms, 1000ms, kCap});
  });
  const char kEndless[] = "127.0.0.1/?endless=1";
  const char kDrippingBody[] = "127.0.0.1/?endless=1&drip=20";
  const char kDrippingHead[] = "127.0.0.1/?drip_head=5";
  const char kGood[] = "localhost/?size=2000";
  schedule({kEndless, kDrippingBody, kDrippingHead, kGood});
  start(1, 0);
  finish_series(30s);

  const auto endless = records_of(kEndless);
  ASSERT_EQ(endless.size(), 1u);
  EXPECT_EQ(endless[0].rate, rate_for(kCap, endless[0].elapsed));

  const auto dripping = records_of(kDrippingBody);
  ASSERT_EQ(dripping.size(), 1u);
  EXPECT_GE(dripping[0].elapsed, 1000u);
  EXPECT_GT(dripping[0].rate, 0);
  EXPECT_LT(dripping[0].rate, 1000);

  // No head came in time: the page failed, as any unanswered request does.
  const auto no_head = records_of(kDrippingHead);
  ASSERT_EQ(no_head.size(), 1u);
  PingMetric failed;
  failed.fail_measurements();
  failed.time_stamp = no_head[0].time_stamp;
  EXPECT_EQ(no_head[0], failed);

  const auto good = records_of(kGood);
  ASSERT_EQ(good.size(), 1u);
  EXPECT_EQ(good[0].rate, rate_for(2000, good[0].elapsed));
}

const Events kSeriesStart = {"begining_auto_probes", "begining_a_probe"};
const Events kSeriesEnd = {"probe_finished", "auto_probes_finished"};
const Events kRealSite = {"begining_trace_route", "resolving_name", "connecting",
                          "recieving_responses",  "data_updates",   "response_recieved"};

TEST_F(RealProbeTest, RealModeIsTheDefaultAndARoundProbesEachSite) {
  ASSERT_FALSE(monitor().simulated());
  schedule({"http://localhost/?size=2000", "127.0.0.1/?status=404"});
  start(2, 0);
  finish_series(30s);
  using testing::operator+;
  const Events round = kRealSite + kRealSite;
  const Events between = {"probe_finished", "begining_a_probe"};
  EXPECT_EQ(log_.take(), kSeriesStart + round + between + round + kSeriesEnd);

  // The good page: a real echo and a real fetch, in both rounds.
  const auto good = records_of("http://localhost/?size=2000");
  ASSERT_EQ(good.size(), 2u);
  for (const PingMetric &r : good) {
    EXPECT_EQ(r.hops, 0);
    EXPECT_GE(r.ping, 0);
    EXPECT_GE(r.find_site, 0);
    EXPECT_LE(static_cast<uint32_t>(r.find_site + r.connect), r.elapsed + kPreparationSlackMs);
    EXPECT_EQ(r.rate, rate_for(2000, r.elapsed));
    EXPECT_GT(r.time_stamp, 0);
  }
  // The failing page: every measurement marked failed, and the series went on.
  const auto bad = records_of("127.0.0.1/?status=404");
  ASSERT_EQ(bad.size(), 2u);
  for (const PingMetric &r : bad) {
    PingMetric failed;
    failed.fail_measurements();
    failed.time_stamp = r.time_stamp;
    EXPECT_EQ(r, failed);
  }
  EXPECT_EQ(seen().size(), 4u);
}

TEST_F(RealProbeTest, HaltDuringAStalledTransferEndsTheSeriesAndStoresNothingForTheSite) {
  // Stall limit long enough that only the halt can end the transfer in time.
  platform::set_http_session_factory([](const std::string &agent) {
    return platform::make_curl_http_session(agent, {2000ms, 20000ms});
  });
  const char kStalling[] = "127.0.0.1/?size=100000&stall_after=2000";
  schedule({kStalling});
  start(3, 0);
  // Halt once the answer has begun to arrive, so the halt meets the stalled
  // transfer and not the request still on its way.
  Events events;
  ASSERT_TRUE(testing::eventually([&] {
    const Events more = log_.take();
    events.insert(events.end(), more.begin(), more.end());
    return std::find(events.begin(), events.end(), "recieving_responses") != events.end();
  }));
  const auto asked = std::chrono::steady_clock::now();
  testing::Status out;
  dll_halt_auto_probes(&out);
  EXPECT_EQ(out.code(), 702);
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 10s);
  EXPECT_EQ(monitor().worker_state(), CMonitor::WorkerState::Stopped);
  EXPECT_TRUE(records_of(kStalling).empty());
  using testing::operator+;
  const Events cut_short = {"begining_trace_route", "resolving_name", "connecting", "recieving_responses"};
  const Events rest = log_.take();
  events.insert(events.end(), rest.begin(), rest.end());
  EXPECT_EQ(events, kSeriesStart + cut_short + kSeriesEnd);
  EXPECT_EQ(monitor().current_site(), "idle");
}

TEST_F(RealProbeTest, HaltDuringANameLookupThatNeverEndsReturnsWithinASecond) {
  platform::SilentNameServer name_server;
  std::string error;
  ASSERT_TRUE(name_server.start(&error)) << error;
  const std::string address = std::string(platform::kSilentName) + "/";
  const struct {
    const char *lookup;
    const char *service;
    const char *waits_after;  // the last event before the lookup
  } cases[] = {
      {"the ping step's", ICMP_SERVICE, "begining_trace_route"},
      // Without an ICMP service the ping step fails at once, before any lookup.
      {"the page probe's", "/nonexistent/libsondex-icmp.so", "resolving_name"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.lookup);
    setenv(kIcmpServiceVariable, c.service, 1);
    schedule({address.c_str()});
    start(1, 0);
    Events seen;
    ASSERT_TRUE(testing::eventually([&] {
      const Events more = log_.take();
      seen.insert(seen.end(), more.begin(), more.end());
      return !seen.empty() && seen.back() == c.waits_after;
    }));
    // Well inside the lookup, which would last 30 s.
    std::this_thread::sleep_for(300ms);
    const auto asked = std::chrono::steady_clock::now();
    testing::Status out;
    dll_halt_auto_probes(&out);
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 1s);
    EXPECT_EQ(monitor().worker_state(), CMonitor::WorkerState::Stopped);
    EXPECT_TRUE(records_of(address).empty());
    EXPECT_EQ(log_.take().back(), "auto_probes_finished");
    dll_cancel_probe(address.c_str(), &out);
  }
  setenv(kIcmpServiceVariable, ICMP_SERVICE, 1);
}

TEST_F(RealProbeTest, SiteCancelledDuringItsProbeDoesNotSpoilTheNextSitesPing) {
  // Both answer slowly; the one probed first is cancelled while it runs.
  schedule({"localhost/?size=10&delay=1000", "127.0.0.1/?size=10&delay=1000"});
  const std::vector<std::string> order = testing::listed_sites();
  const std::string &cancelled = order[0];
  const std::string &next = order[1];
  start(1, 0);
  ASSERT_TRUE(testing::eventually([this] { return seen().size() == 1; }));
  testing::Status out;
  dll_cancel_probe(cancelled.c_str(), &out);
  ASSERT_EQ(out.code(), 702);
  finish_series(30s);
  const auto records = records_of(next);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].hops, 0);
  EXPECT_GE(records[0].ping, 0);
  EXPECT_GE(records[0].find_site, 0);
}

// Sites on IPv6: a bracketed literal and a name that has only an IPv6
// address (from a hosts file of the test's private mount namespace), served
// by a second server that listens on every IPv6 address of port 80. Their
// ping steps echo over ICMPv6 and their pages are fetched over IPv6.
TEST_F(RealProbeTest, Ipv6SitesArePingedAndFetchedOverIpv6) {
  if (!netns_testing::add_loopback_ipv6("fd00:203::2") ||
      !netns_testing::shell(
          "printf '127.0.0.1 localhost\\nfd00:203::2 web6.quorvel.test\\n' >/tmp/quorvel-hosts-web6 && "
          "mount --bind /tmp/quorvel-hosts-web6 /etc/hosts")) {
    GTEST_SKIP() << "no IPv6 loopback or private hosts file here";
  }
  platform::TestHttpServer server6;
  std::string error;
  ASSERT_TRUE(server6.start(&error, "::")) << error;
  const std::vector<std::string> sites = {"http://[::1]/?size=2000", "http://web6.quorvel.test/?size=1000",
                                          "[fd00:203::2]/?size=10"};
  const uint64_t sizes[] = {2000, 1000, 10};
  schedule({sites[0].c_str(), sites[1].c_str(), sites[2].c_str()});
  start(1, 0);
  finish_series(30s);
  for (size_t i = 0; i < sites.size(); ++i) {
    SCOPED_TRACE(sites[i]);
    const auto records = records_of(sites[i]);
    ASSERT_EQ(records.size(), 1u);
    const PingMetric &r = records[0];
    EXPECT_EQ(r.hops, 0);
    EXPECT_GE(r.ping, 0);
    EXPECT_GE(r.find_site, 0);
    EXPECT_GE(r.connect, 0);
    EXPECT_EQ(r.rate, rate_for(sizes[i], r.elapsed));
  }
  EXPECT_EQ(server6.requests().size(), sites.size());
  EXPECT_EQ(seen().size(), 0u);  // none went to the IPv4 server
  netns_testing::shell("umount /etc/hosts");
}

}  // namespace
}  // namespace sondex
