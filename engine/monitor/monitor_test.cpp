/*
 * Drives the engine's monitor through its exported calls and checks the events it posts, the
 * records it stores and every sleep it asks of a FakeClock. The fixture installs the fake clock
 * and a session factory scripted to open no session, and runs in simulated mode. Tests that hold
 * the worker do so from a sleep hook on the worker thread, then halt or restart the series from
 * the test thread. Expected simulated records are rebuilt by drawn() and raised_by(), which replay
 * the probe's pseudo-random draws and the per-position offset.
 */
#include "monitor/monitor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "core/inbox_testing.h"
#include "core/subscriber.h"
#include "monitor/fake_clock_testing.h"
#include "monitor/fake_http_session_testing.h"
#include "monitor/series_testing.h"
#include "sondex.h"
#include "store/metric_store.h"

namespace sondex {
namespace {

using testing::EventLog;
using testing::Events;
using testing::FakeClock;
using testing::Status;
using testing::operator+;
using testing::eventually;
using testing::finish_series;
using testing::listed_sites;
using testing::records_of;
using testing::schedule;
using testing::start;

// The events of one simulated site, from its begining_trace_route to the
// worker's response_recieved.
const Events kSimulatedSite = {"begining_trace_route", "resolving_name", "connecting",       "recieving_responses",
                               "response_recieved",    "data_updates",   "response_recieved"};

// How a series begins and ends around its sites.
const Events kSeriesStart = {"begining_auto_probes", "begining_a_probe"};
const Events kSeriesEnd = {"probe_finished", "auto_probes_finished"};
// Between two rounds the first round's probe_finished is followed directly by the next round's
// begining_a_probe.
const Events kBetweenRounds = {"probe_finished", "begining_a_probe"};

// What a simulated probe seeded with `seconds` draws, by the rules of the
// simulated mode.
PingMetric drawn(int64_t seconds) {
  // Each draw consumes the generator's next value, so the six fields must be drawn in this order
  // to reproduce a record from the same seed.
  platform::seed_random(static_cast<uint32_t>(seconds));
  PingMetric m;
  // With seed 1 the draws 41, 18467, 6334, 26500, 19169 and 15724 give find_site 41 % 10 + 2 = 3,
  // connect 17 + 5 = 22, rate (34 + 10) * 1000 = 44000, elapsed (40 + 6) * 10000 = 460000, ping 69
  // + 200 = 269 and hops 4 + 2 = 6.
  m.find_site = platform::next_random() % 10 + 2;
  m.connect = platform::next_random() % 45 + 5;
  m.rate = (platform::next_random() % 60 + 10) * 1000;
  m.elapsed = static_cast<uint32_t>((platform::next_random() % 60 + 6) * 10000);
  m.ping = platform::next_random() % 100 + 200;
  m.hops = platform::next_random() % 12 + 2;
  m.time_stamp = static_cast<int32_t>(seconds);
  return m;
}

// Mirrors add_position: the site at position n of a round has all six measurements raised by n.
PingMetric raised_by(PingMetric m, int32_t n) {
  m.hops += n;
  m.ping += n;
  m.find_site += n;
  m.connect += n;
  m.rate += n;
  m.elapsed += static_cast<uint32_t>(n);
  return m;
}

TEST(SimulatedDraw, SeedOneGivesKnownNumbersAndMeasurements) {
  platform::seed_random(1);
  for (int expected : {41, 18467, 6334, 26500, 19169, 15724}) EXPECT_EQ(platform::next_random(), expected);
  // The draws above, by the simulated mode's rules; pins the helper the
  // series tests compare against.
  const PingMetric m = drawn(1);
  EXPECT_EQ(m.find_site, 3);
  EXPECT_EQ(m.connect, 22);
  EXPECT_EQ(m.rate, 44000);
  EXPECT_EQ(m.elapsed, 460000u);
  EXPECT_EQ(m.ping, 269);
  EXPECT_EQ(m.hops, 6);
}

// Runs the engine's worker on a simulated clock with a postbox window
// subscribed to all ten events; every test ends with an empty store and no
// series running. A real-mode probe here reaches no network: no ICMP service
// can be loaded and no HTTP session can be opened.
class MonitorTest : public ::testing::Test {
 protected:
  // Overwrites any value already set, so no real-mode probe in this suite can load an ICMP
  // service.
  static void SetUpTestSuite() { setenv("SONDEX_ICMP_SERVICE", "/nonexistent/libsondex-icmp.so", 1); }
  static void TearDownTestSuite() { unsetenv("SONDEX_ICMP_SERVICE"); }

  void SetUp() override {
    // The factory captured this script by reference when sessions_ was built and reads it at each
    // opening, so setting it here still takes effect.
    no_session_.no_session = true;
    dll_fake_probes();
  }
  // Finalizing halts any series left running and empties the store, so the next test starts with
  // no sites and the clock is destroyed with no worker left.
  void TearDown() override {
    Status out;
    dll_finalize(&out);
    EXPECT_EQ(out.code(), 702);
    dll_real_probes();
  }

  Events events() { return log_.take(); }

  // The worker's sleep number `index` waits until a halt is requested.
  void hold_at_sleep(size_t index) {
    // The hook runs on the worker thread before the sleep's time is added; it keeps the worker
    // inside that sleep, in real time, until the test asks for a halt.
    clock_.on_sleep([this, index](size_t i) {
      if (i != index) return;
      held_.store(true);
      EXPECT_TRUE(eventually([] { return monitor().halt_requested(); }));
    });
  }
  void wait_until_held() {
    // ASSERT ends the test at once if the worker never reaches the held sleep.
    ASSERT_TRUE(eventually([this] { return held_.load(); }));
  }

  // Members are destroyed in reverse order: the session factory is removed before the clock stops
  // being the engine's time source.
  FakeClock clock_;
  testing::HttpScript no_session_;
  testing::HttpLog http_log_;
  testing::FakeHttpSessions sessions_{no_session_, http_log_};
  EventLog log_;
  std::atomic<bool> held_{false};
};

// With zero rounds the worker loop's condition fails at once, so no round runs and no sleep is
// asked for.
TEST_F(MonitorTest, SeriesOfNoRoundsIsFramedAndStoresNothing) {
  schedule({"a"});
  start(0, 1);
  finish_series();
  EXPECT_EQ(events(), (Events{"begining_auto_probes", "auto_probes_finished"}));
  EXPECT_TRUE(records_of("a").empty());
  EXPECT_TRUE(clock_.sleeps().empty());
}

TEST_F(MonitorTest, RoundWithoutSitesPostsOnlyTheRoundEventsAndGoesIdle) {
  start(1, 1);
  finish_series();
  // With a single round the loop breaks when rounds reaches zero, before any pause, so no sleep
  // happens either.
  EXPECT_EQ(events(), kSeriesStart + kSeriesEnd);
  char url[1024];
  Status out;
  dll_get_current_URL(url, &out);
  EXPECT_EQ(out.code(), 702);
  EXPECT_STREQ(url, "idle");
}

TEST_F(MonitorTest, SimulatedRoundProbesEachSiteAndOffsetsByPosition) {
  schedule({"a", "ab"});
  std::vector<std::string> current_during_probe;
  clock_.on_sleep([&](size_t) { current_during_probe.push_back(monitor().current_site()); });
  start(1, 1);
  finish_series();

  EXPECT_EQ(events(), kSeriesStart + kSimulatedSite + kSimulatedSite + kSeriesEnd);
  // Three one-second steps per site, and no wait after the last round.
  EXPECT_EQ(clock_.sleeps(), std::vector<uint32_t>(6, 1000));
  EXPECT_EQ(current_during_probe, std::vector<std::string>(6, kPlaceholderHost));

  const std::vector<std::string> order = listed_sites();
  ASSERT_EQ(order.size(), 2u);
  const int64_t first_start = FakeClock::kStartSeconds;
  for (int position = 0; position < 2; ++position) {
    const std::vector<PingMetric> records = records_of(order[position]);
    ASSERT_EQ(records.size(), 1u) << order[position];
    const PingMetric &r = records[0];
    // Each site is seeded and stamped when its probe begins, three seconds
    // after the one before.
    EXPECT_EQ(r, raised_by(drawn(first_start + 3 * position), position)) << order[position];
    EXPECT_GE(r.find_site - position, 2);
    EXPECT_LE(r.find_site - position, 11);
    EXPECT_GE(r.connect - position, 5);
    EXPECT_LE(r.connect - position, 49);
    EXPECT_EQ((r.rate - position) % 1000, 0);
    EXPECT_GE(r.rate - position, 10000);
    EXPECT_LE(r.rate - position, 69000);
    EXPECT_EQ((r.elapsed - position) % 10000, 0u);
    EXPECT_GE(r.elapsed - position, 60000u);
    EXPECT_LE(r.elapsed - position, 650000u);
    EXPECT_GE(r.ping - position, 200);
    EXPECT_LE(r.ping - position, 299);
    EXPECT_GE(r.hops - position, 2);
    EXPECT_LE(r.hops - position, 13);
  }
}

// For 1 minute: round one ends at steady 3000 ms; pauses of 1000 ms each are sliced into ten 100
// ms sleeps; after 60 pauses steady is 63000, 60000 ms have passed and round two starts, 3 + 60
// seconds after the first stamp. For 0 minutes one pause still runs first, giving 3 + 1.
TEST_F(MonitorTest, WaitBetweenRoundsRunsFromTheEndOfARound) {
  const struct {
    uint16_t minutes;
    int32_t seconds_between_probes;  // three of the probe, then the wait
  } cases[] = {{0, 3 + 1}, {1, 3 + 60}, {2, 3 + 120}};
  for (const auto &c : cases) {
    schedule({"a"});
    start(2, c.minutes);
    finish_series();
    const std::vector<PingMetric> records = records_of("a");
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].time_stamp - records[0].time_stamp, c.seconds_between_probes) << c.minutes;
    Status out;
    // Emptying the store keeps each case to its own single site.
    dll_cancel_probe("a", &out);
  }
}

TEST_F(MonitorTest, SystemClockSetDuringTheWaitNeitherDelaysNorHurriesTheNextRound) {
  for (const int64_t shift : {-3600, -59, 59, 3600}) {
    SCOPED_TRACE(shift);
    schedule({"a"});
    // The clock lives across cases, so sleeps are counted from this case's first one; the calendar
    // shifts also add up across cases, but only differences inside a case are compared.
    const size_t first = clock_.sleeps().size();
    // The probe's three sleeps, then the clock is set during the wait.
    clock_.on_sleep([this, first, shift](size_t index) {
      // Sleeps first to first + 2 are the probe's; first + 10 is the eighth 100 ms slice of the
      // wait.
      if (index == first + 10) clock_.shift_calendar(shift);
    });
    start(2, 1);
    finish_series();
    // Cleared only after the worker has stopped, as on_sleep requires.
    clock_.on_sleep({});
    const std::vector<PingMetric> records = records_of("a");
    ASSERT_EQ(records.size(), 2u);
    // Three seconds of probe and sixty of steady waiting, as without a shift;
    // only the time stamps show the new setting.
    EXPECT_EQ(clock_.sleeps().size() - first, 3u + 600u + 3u);
    EXPECT_EQ(records[1].time_stamp - records[0].time_stamp, 63 + shift);
    Status out;
    dll_cancel_probe("a", &out);
  }
}

// The held sleep is the first site's first second; its remaining sleeps still complete, so its
// record is stored, while run_round checks for a halt before the second site and
// pause_unless_halted checks before its first slice.
TEST_F(MonitorTest, HaltDuringSimulatedProbeStoresItsRecordAndEndsTheSeries) {
  schedule({"a", "ab"});
  hold_at_sleep(0);
  start(5, 0);
  wait_until_held();
  Status out;
  dll_halt_auto_probes(&out);
  EXPECT_EQ(out.code(), 702);
  EXPECT_EQ(monitor().worker_state(), CMonitor::WorkerState::Stopped);

  EXPECT_EQ(events(), kSeriesStart + kSimulatedSite + kSeriesEnd);
  // The probe under way completed its three seconds; the wait after it saw
  // the halt before sleeping at all.
  EXPECT_EQ(clock_.sleeps().size(), 3u);
  const std::vector<std::string> order = listed_sites();
  EXPECT_EQ(records_of(order[0]).size(), 1u);
  EXPECT_TRUE(records_of(order[1]).empty());
  char url[1024];
  dll_get_current_URL(url, &out);
  EXPECT_STREQ(url, "idle");
}

TEST_F(MonitorTest, HaltBetweenRoundsIsNoticedWithinATenthOfASecond) {
  // Round one ends at once (no sites); the fifth pause of the wait is held.
  hold_at_sleep(4);
  start(2, 1);
  wait_until_held();
  // Read while the worker is held inside sleep 4, before that sleep's 100 ms is added; that sleep
  // is the only time that can pass before the halt is seen.
  const int64_t asked_at = clock_.steady_ms();
  Status out;
  dll_halt_auto_probes(&out);
  EXPECT_EQ(out.code(), 702);
  EXPECT_LE(clock_.steady_ms() - asked_at, 100);
  EXPECT_EQ(clock_.sleeps().size(), 5u);
  EXPECT_EQ(events(), kSeriesStart + kSeriesEnd);
}

TEST_F(MonitorTest, HaltWithNothingRunningReturnsAtOnce) {
  Status out;
  dll_halt_auto_probes(&out);
  EXPECT_EQ(out.code(), 702);
  EXPECT_TRUE(clock_.sleeps().empty());
  EXPECT_TRUE(events().empty());

  // A halt on an Idle monitor returns at once: the wait's predicate already holds and there is no
  // joinable thread.
  CMonitor fresh;
  EXPECT_EQ(fresh.worker_state(), CMonitor::WorkerState::Idle);
  fresh.halt_worker();
  EXPECT_EQ(fresh.worker_state(), CMonitor::WorkerState::Idle);
  EXPECT_EQ(fresh.current_site(), "");
  EXPECT_EQ(fresh.phase_clock(), 0);
  EXPECT_EQ(fresh.phase_times(), PingMetric{});
  EXPECT_FALSE(fresh.simulated());
}

// Sleep 0 here is the first pause after round one, so the first series ends after one round and
// both series show one round's frame.
TEST_F(MonitorTest, StartOnRunningSeriesHaltsItAndStartsANewOne) {
  hold_at_sleep(0);
  start(3, 0);
  wait_until_held();
  start(1, 0);
  finish_series();
  const Events one_round = kSeriesStart + kSeriesEnd;
  EXPECT_EQ(events(), one_round + one_round);
}

// The manual probe returns success but adds no round to the running series: after the halt only
// one round's events appear.
TEST_F(MonitorTest, ManualProbeRunsOneRoundOnlyWhenNoSeriesRuns) {
  hold_at_sleep(0);
  start(3, 0);
  wait_until_held();
  Status out;
  dll_manual_probe(&out);
  EXPECT_EQ(out.code(), 702);
  EXPECT_EQ(monitor().worker_state(), CMonitor::WorkerState::Running);
  // Starting the worker itself while it runs is refused.
  CStatus status;
  monitor().start_worker(1, 1, status);
  EXPECT_EQ(status.code(), 505);
  EXPECT_EQ(status.error_class(), "UNKNOWN");
  dll_halt_auto_probes(&out);
  const Events one_round = kSeriesStart + kSeriesEnd;
  EXPECT_EQ(events(), one_round);

  // With no series running, the manual probe runs exactly one round.
  dll_manual_probe(&out);
  EXPECT_EQ(out.code(), 702);
  finish_series();
  EXPECT_EQ(events(), one_round);
}

// Removing the site mid-probe makes add_result report kSiteUnknown; run_round clears it, so the
// second site is still probed and stored and round two runs over it alone.
TEST_F(MonitorTest, SiteCancelledDuringItsProbeDoesNotSpoilTheSeries) {
  schedule({"a", "ab"});
  const std::vector<std::string> order = listed_sites();
  clock_.on_sleep([&](size_t i) {
    if (i != 0) return;
    CStatus status;
    metric_store().remove_site(order[0], status);
    EXPECT_TRUE(status.is_ok());
  });
  start(2, 0);
  finish_series();
  // Round one: the first site's record is rejected, the second site is
  // probed normally; round two runs over the remaining site.
  const std::vector<PingMetric> records = records_of(order[1]);
  ASSERT_EQ(records.size(), 2u);
  // The second site's probe begins three simulated seconds after the first and sits at position 1.
  EXPECT_EQ(records[0], raised_by(drawn(FakeClock::kStartSeconds + 3), 1));
  EXPECT_EQ(events(), kSeriesStart + kSimulatedSite + kSimulatedSite + kBetweenRounds + kSimulatedSite + kSeriesEnd);
}

// With no ICMP service and no session both steps fail; absorb_failure marks the measurements
// failed and stamps them, and with no sleep the stamp is the start second.
TEST_F(MonitorTest, RealProbeThatCannotRunStoresFailedMeasurements) {
  dll_real_probes();
  schedule({"http://example.invalid/"});
  start(1, 0);
  finish_series();
  PingMetric failed;
  failed.fail_measurements();
  failed.time_stamp = static_cast<int32_t>(FakeClock::kStartSeconds);
  EXPECT_EQ(records_of("http://example.invalid/"), std::vector<PingMetric>{failed});
  // No session ever opens, so none of the page probe's phase events are posted.
  EXPECT_EQ(events(), (Events{"begining_auto_probes", "begining_a_probe", "begining_trace_route", "data_updates",
                              "response_recieved", "probe_finished", "auto_probes_finished"}));
}

TEST_F(MonitorTest, SwitchToRealProbesTakesEffectFromTheNextSite) {
  schedule({"a", "ab"});
  clock_.on_sleep([](size_t i) {
    // The mode is read anew for each site: the first site finishes simulated, the second is probed
    // in real mode and fails.
    if (i == 0) dll_real_probes();
  });
  start(1, 0);
  finish_series();
  const std::vector<std::string> order = listed_sites();
  EXPECT_EQ(records_of(order[0])[0], drawn(FakeClock::kStartSeconds));
  // Failed measurements show as hops -1 and elapsed with every bit set.
  EXPECT_EQ(records_of(order[1])[0].hops, -1);
  EXPECT_EQ(records_of(order[1])[0].elapsed, 0xffffffffu);
}

TEST_F(MonitorTest, FinalizeHaltsTheSeriesBeforeEmptyingTheStore) {
  schedule({"a", "ab"});
  hold_at_sleep(0);
  start(3, 0);
  wait_until_held();
  uint16_t kind;
  Status out;
  // An iteration begun now must see the store emptied by the finalize.
  dll_initialize_url_iterator(&kind, &out);
  dll_finalize(&out);
  EXPECT_EQ(out.code(), 702);
  EXPECT_EQ(monitor().worker_state(), CMonitor::WorkerState::Stopped);
  EXPECT_TRUE(listed_sites().empty());
  // The held probe's record arrived before the sites were removed.
  EXPECT_EQ(events(), kSeriesStart + kSimulatedSite + kSeriesEnd);
  // An iteration begun before is over.
  EXPECT_EQ(dll_is_empty(&kind, &out), 1);
  EXPECT_EQ(dll_count(&kind, &out), 0);
}

TEST_F(MonitorTest, SchedulingAndCancellingDuringASeriesLosesNoRecordOfOtherSites) {
  schedule({"keep-1", "keep-2"});
  constexpr uint16_t kRounds = 40;
  // Each step of the worker takes a little real time, so the series lasts
  // while the sites change under it.
  clock_.on_sleep([](size_t) { std::this_thread::sleep_for(std::chrono::microseconds(200)); });
  start(kRounds, 0);
  int turn = 0;
  // The turn limit ends the loop even if the worker never leaves Running.
  while (monitor().worker_state() == CMonitor::WorkerState::Running && turn < 1'000'000) {
    Status out;
    dll_schedule_probe(("churn-" + std::to_string(turn % 7)).c_str(), &out);
    // The cancelled name is three behind the scheduled one, so each churn site is scheduled and
    // cancelled alternately while the worker's round lists change.
    dll_cancel_probe(("churn-" + std::to_string((turn + 3) % 7)).c_str(), &out);
    // The current site is read while the worker changes it.
    char url[1024 + 8];
    // The eight '#' bytes past the first 1024 must survive, showing the current site is never
    // written beyond 1024 bytes.
    std::memset(url, '#', sizeof url);
    dll_get_current_URL(url, &out);
    EXPECT_EQ(std::string(url + 1024, 8), std::string(8, '#'));
    ++turn;
  }
  finish_series();
  EXPECT_GT(turn, 100);
  // Each round stores one record per kept site, so churn among other sites must leave exactly
  // kRounds records each.
  EXPECT_EQ(records_of("keep-1").size(), kRounds);
  EXPECT_EQ(records_of("keep-2").size(), kRounds);
}

TEST(CMonitor, ThreadThatCannotBeCreatedLeavesTheWorkerStopped) {
  // The starter throws as thread creation does when resources run out.
  CMonitor monitor([](CMonitor &) -> std::thread {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  });
  CStatus status;
  monitor.start_worker(1, 1, status);
  EXPECT_EQ(status.code(), 505);
  EXPECT_EQ(status.error_class(), "UNKNOWN");
  EXPECT_EQ(status.operation(), "UNKNOWN");
  EXPECT_EQ(monitor.worker_state(), CMonitor::WorkerState::Stopped);
  // Stopped is not Halting and no thread is joinable, so nothing is waited for.
  monitor.halt_worker();  // returns at once
}

TEST(CMonitorSchedule, AddressesAreCheckedThenScheduledOrCancelled) {
  const std::string longest(1023, 'x');
  const std::string too_long(1024, 'x');
  const std::string far_too_long(100000, 'y');
  const std::string too_long_with_break = too_long + "\n";
  // 1021 bytes plus a UTF-8 lead byte with nothing after it.
  const std::string long_ending_in_a_lead_byte = longest.substr(2) + "\xc2";
  // Rows run in order against one store: the second schedule of an address is a duplicate (504),
  // the "A" address is a different site, and every accepted address is cancelled later so the
  // store ends empty. Cancelling checks no address form, so the 1024-byte address gives 502, not
  // 506.
  const struct {
    const char *action;
    const char *address;
    uint16_t code;
    const char *error_class;
    const char *operation;
  } cases[] = {
      {"schedule", "http://a.invalid/", 702, "Not Assigned", "Not Assigned"},
      {"schedule", "http://a.invalid/", 504, "UNKNOWN", "UNKNOWN"},
      {"schedule", "http://A.invalid/", 702, "Not Assigned", "Not Assigned"},
      {"schedule", longest.c_str(), 702, "Not Assigned", "Not Assigned"},
      {"schedule", too_long.c_str(), 506, "CMonitor", "probe.crack_URL"},
      {"schedule", far_too_long.c_str(), 506, "CMonitor", "probe.crack_URL"},
      {"schedule", nullptr, 506, "CMonitor", "probe.crack_URL"},
      // Control characters, which a terminal would act on.
      {"schedule", "http://a.invalid/\x01", 506, "CMonitor", "probe.crack_URL"},
      {"schedule", "http://a.invalid/\tb", 506, "CMonitor", "probe.crack_URL"},
      {"schedule", "http://a.invalid/\nb", 506, "CMonitor", "probe.crack_URL"},
      {"schedule", "http://a.invalid/\rb", 506, "CMonitor", "probe.crack_URL"},
      {"schedule", "\x1b]0;title\x07http://a.invalid/", 506, "CMonitor", "probe.crack_URL"},
      {"schedule", "\x1f", 506, "CMonitor", "probe.crack_URL"},
      {"schedule", "http://a.invalid/\x7f", 506, "CMonitor", "probe.crack_URL"},
      {"schedule", "http://a.invalid/\xc2\x80", 506, "CMonitor", "probe.crack_URL"},  // U+0080
      {"schedule", "http://a.invalid/\xc2\x9b", 506, "CMonitor", "probe.crack_URL"},  // U+009B, CSI
      {"schedule", too_long_with_break.c_str(), 506, "CMonitor", "probe.crack_URL"},
      // Printable neighbours of the refused ranges stay acceptable.
      {"schedule", "http://a.invalid/ ~", 702, "Not Assigned", "Not Assigned"},
      {"schedule", "http://a.invalid/\xc2\xa0\xc3\x80", 702, "Not Assigned", "Not Assigned"},
      {"schedule", "http://a.invalid/\xc3\xa9\xe2\x80\x9c", 702, "Not Assigned", "Not Assigned"},
      {"schedule", "http://a.invalid/\x80\x9b\xff", 702, "Not Assigned", "Not Assigned"},
      {"schedule", long_ending_in_a_lead_byte.c_str(), 702, "Not Assigned", "Not Assigned"},
      {"cancel", "http://a.invalid/ ~", 702, "Not Assigned", "Not Assigned"},
      {"cancel", "http://a.invalid/\xc2\xa0\xc3\x80", 702, "Not Assigned", "Not Assigned"},
      {"cancel", "http://a.invalid/\xc3\xa9\xe2\x80\x9c", 702, "Not Assigned", "Not Assigned"},
      {"cancel", "http://a.invalid/\x80\x9b\xff", 702, "Not Assigned", "Not Assigned"},
      {"cancel", long_ending_in_a_lead_byte.c_str(), 702, "Not Assigned", "Not Assigned"},
      {"cancel", "http://a.invalid/", 702, "Not Assigned", "Not Assigned"},
      {"cancel", "http://a.invalid/", 502, "UNKNOWN", "UNKNOWN"},
      {"cancel", too_long.c_str(), 502, "UNKNOWN", "UNKNOWN"},
      {"cancel", nullptr, 502, "UNKNOWN", "UNKNOWN"},
      {"cancel", longest.c_str(), 702, "Not Assigned", "Not Assigned"},
      {"cancel", "http://A.invalid/", 702, "Not Assigned", "Not Assigned"},
  };
  int row = 0;
  for (const auto &c : cases) {
    Status out;
    (std::string(c.action) == "schedule" ? dll_schedule_probe : dll_cancel_probe)(c.address, &out);
    EXPECT_EQ(out.code(), c.code) << "row " << row;
    EXPECT_EQ(out.error_class(), c.error_class) << "row " << row;
    EXPECT_EQ(out.operation(), c.operation) << "row " << row;
    ++row;
  }
  EXPECT_TRUE(listed_sites().empty());
}

}  // namespace
}  // namespace sondex
