/*
 * Tests SiteMetrics folding and the exposition text using records from a helper that sets every
 * measurement and copies a time text into the record's fixed buffer. Before each test the fixture
 * sets TZ to UTC, so time_stamp_of's local-time reading gives fixed seconds. The tests cover
 * counters and latest values after mixed good and failed records, time parsing, unit conversion,
 * label escaping, omitted gauges, and the rule that every sample follows its family's TYPE line.
 */
#include "site_metrics.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <set>

namespace quorvel_cli {
namespace {

// All bits set; stored as the int32 elapsed time, this is -1, the mark of a failed probe.
constexpr uint32_t kFailedElapsed = UINT32_MAX;

Record record(int32_t hops, int32_t ping, int32_t find_site, int32_t connect, int32_t rate, uint32_t elapsed,
              const std::string &time_text = "Wed Jan 02 02:03:55 1980") {
  Record made{hops, ping, find_site, connect, rate, static_cast<int32_t>(elapsed), {}};
  // At most size-1 bytes are copied, so the zero-filled buffer keeps its terminator.
  time_text.copy(made.time_text.data(), made.time_text.size() - 1);
  return made;
}

class SiteMetricsTest : public testing::Test {
 protected:
  void SetUp() override {
    // time_stamp_of reads local time, so fixing the zone at UTC makes the expected seconds the
    // same on any machine.
    setenv("TZ", "UTC", 1);
    tzset();
  }
};

TEST_F(SiteMetricsTest, FailedMeasurementsKeepTheLatestGoodValueAndCountAsFailures) {
  SiteMetrics site;
  site.add(record(-1, -1, -1, -1, -1, kFailedElapsed));  // a failed probe first: nothing to show yet
  EXPECT_EQ(site.probes, 1u);
  EXPECT_EQ(site.failed_probes, 1u);
  for (const auto &value : site.latest) EXPECT_FALSE(value.has_value());

  site.add(record(3, 12, 4, 9, 2048, 1500));
  site.add(record(3, -1, 5, 8, -1, 0));  // no ping reply, and no rate for 0 ms: not a failed probe
  EXPECT_EQ(site.probes, 3u);
  EXPECT_EQ(site.failed_probes, 1u);
  // Traced over the three records: hops, find_site, connect and elapsed failed only in the first;
  // ping and rate failed in the first and the third.
  const std::array<uint64_t, kMeasurementCount> failures{1, 2, 1, 1, 2, 1};
  EXPECT_EQ(site.failures, failures);
  EXPECT_EQ(site.latest[kHops], 3);
  EXPECT_EQ(site.latest[kPing], 12);
  EXPECT_EQ(site.latest[kFindSite], 5);
  EXPECT_EQ(site.latest[kConnect], 8);
  EXPECT_EQ(site.latest[kRate], 2048);
  // A good elapsed time of 0 replaces 1500, since only -1 counts as a failure.
  EXPECT_EQ(site.latest[kElapsed], 0);
}

TEST_F(SiteMetricsTest, TheNewestRecordGivesTheProbeTimeAlsoWhenItFailed) {
  SiteMetrics site;
  EXPECT_FALSE(site.last_probe_time.has_value());
  site.add(record(1, 2, 3, 4, 5, 6, "Wed Jan 02 02:03:55 1980"));
  EXPECT_EQ(site.last_probe_time, 315626635);
  site.add(record(-1, -1, -1, -1, -1, kFailedElapsed, "Sat Dec 12 22:12:56 2026"));
  EXPECT_EQ(site.last_probe_time, 1797113576);
}

TEST_F(SiteMetricsTest, TimeTextsThatDoNotReadAsATimeGiveNone) {
  // An empty text, a missing year, trailing words and free text each fail the full-match check.
  for (const char *text : {"", "Wed Jan 02 02:03:55", "Wed Jan 02 02:03:55 1980 and more", "yesterday"}) {
    EXPECT_FALSE(time_stamp_of(text).has_value()) << text;
  }
}

TEST_F(SiteMetricsTest, ExpositionShowsBaseUnitsEscapedSitesAndNoGaugeForAValueNeverMeasured) {
  MetricsSnapshot snapshot;
  snapshot.rounds_done = 4;
  snapshot.rounds_planned = 0;
  snapshot.running = true;
  SiteMetrics measured;
  measured.site = "http://a/\"q\"\\b\nc";
  measured.add(record(3, 123, 4, 1000, 65536, 1234));
  SiteMetrics failed;
  failed.site = "http://b/";
  failed.add(record(-1, -1, -1, -1, -1, kFailedElapsed));
  snapshot.sites = {measured, failed};

  const std::string text = exposition_text(snapshot, "1.2.3");
  // The expected label after escaping: the quotes and the backslash get a backslash, and the line
  // feed becomes \n.
  const std::string a = R"({site="http://a/\"q\"\\b\nc"})";
  const std::vector<std::string> lines = {
      "quorvel_up 1",
      "quorvel_rounds_total 4",
      "quorvel_rounds_planned 0",
      R"(quorvel_build_info{program="quorvel-cli",version="1.2.3"} 1)",
      "quorvel_site_hops" + a + " 3",
      "quorvel_site_ping_seconds" + a + " 0.123",
      "quorvel_site_find_site_seconds" + a + " 0.004",
      "quorvel_site_connect_seconds" + a + " 1",
      "quorvel_site_rate_bytes_per_second" + a + " 65536",
      "quorvel_site_elapsed_seconds" + a + " 1.234",
      "quorvel_site_probes_total" + a + " 1",
      "quorvel_site_last_probe_timestamp_seconds" + a + " 315626635",
      R"(quorvel_site_probes_total{site="http://b/"} 1)",
      R"(quorvel_site_failed_probes_total{site="http://b/"} 1)",
      R"(quorvel_site_measurement_failures_total{site="http://b/",measurement="ping"} 1)",
      R"(quorvel_site_measurement_failures_total{site="http://b/",measurement="elapsed"} 1)",
      R"(quorvel_site_last_probe_timestamp_seconds{site="http://b/"} 315626635)"};
  for (const std::string &line : lines) {
    // A line feed on both sides makes only a whole line match, so a sample whose line merely
    // starts with the expected text does not pass.
    EXPECT_NE(text.find("\n" + line + "\n"), std::string::npos) << line << "\nin\n" << text;
  }
  for (const char *gauge :
       {"hops", "ping_seconds", "find_site_seconds", "connect_seconds", "rate_bytes_per_second", "elapsed_seconds"}) {
    const std::string absent = std::string("quorvel_site_") + gauge + R"({site="http://b/"})";
    EXPECT_EQ(text.find(absent), std::string::npos) << absent;
  }
  // No -1 anywhere in the text shows that failed values never reach a sample.
  EXPECT_EQ(text.find("-1"), std::string::npos);
}

TEST_F(SiteMetricsTest, ALabelValueIsValidUtf8WhateverBytesTheAddressHolds) {
  MetricsSnapshot snapshot;
  SiteMetrics site;
  site.site = "http://x/\xFF\xC3(\"\xE2\x82\xAC\n";
  site.add(record(1, 2, 3, 4, 5, 6));
  snapshot.sites = {site};
  const std::string text = exposition_text(snapshot, "1");
  // \xFF and the cut \xC3 become %FF and %C3, the euro sign's bytes stay, and the quote and line
  // feed are then backslash-escaped.
  const std::string line = "quorvel_site_probes_total{site=\"http://x/%FF%C3(\\\"\xE2\x82\xAC\\n\"} 1";
  EXPECT_NE(text.find(line), std::string::npos) << text;
}

TEST_F(SiteMetricsTest, EverySampleFollowsTheTypeLineOfItsFamily) {
  MetricsSnapshot snapshot;
  for (const char *name : {"http://x/", "http://y/"}) {
    SiteMetrics site;
    site.site = name;
    site.add(record(1, 2, 3, 4, 5, 6));
    snapshot.sites.push_back(site);
  }
  const std::string text = exposition_text(snapshot, "1");
  std::string family;
  std::set<std::string> seen;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    ASSERT_NE(end, std::string::npos) << "the text ends with a line feed";
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    if (line.rfind("# TYPE ", 0) == 0) {
      // The family is the word after "# TYPE ", up to the next blank.
      family = line.substr(7, line.find(' ', 7) - 7);
      EXPECT_TRUE(seen.insert(family).second) << "family twice: " << family;
    } else if (line.rfind("#", 0) != 0) {
      // Every sample line must start with the name of the latest family.
      EXPECT_EQ(line.substr(0, family.size()), family) << line;
    }
  }
  // 14 families: four program-wide, three per-site counters, six gauges, and the probe timestamp.
  EXPECT_EQ(seen.size(), 14u);
}

}  // namespace
}  // namespace quorvel_cli
