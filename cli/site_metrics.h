// What the exporter knows of each monitored site: the latest good value of
// every measurement, counters of probes and failures, and the time of the
// newest probe, folded from the site's records one at a time.
//
// A failed measurement (-1) leaves the latest good value in place and counts
// as a failure of that measurement; a record whose elapsed time failed is a
// failed probe. Plain values, copied into every snapshot.
#ifndef QUORVEL_CLI_SITE_METRICS_H_
#define QUORVEL_CLI_SITE_METRICS_H_

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "site_data.h"

namespace quorvel_cli {

// The measurements of a record, in the order of their exported names.
enum Measurement { kHops, kPing, kFindSite, kConnect, kRate, kElapsed, kMeasurementCount };

struct SiteMetrics {
  std::string site;  // the address exactly as stored
  uint64_t probes = 0;
  uint64_t failed_probes = 0;
  std::array<uint64_t, kMeasurementCount> failures{};
  // Raw values in the record's units (ms, bytes per second, hops); empty
  // until the site's first good value.
  std::array<std::optional<int64_t>, kMeasurementCount> latest{};
  // Seconds since 1970 of the newest record; empty before the first.
  std::optional<int64_t> last_probe_time;

  void add(const Record &record);
};

// The record's 24-character local time text as seconds since 1970; empty
// when the text does not read as one.
std::optional<int64_t> time_stamp_of(const std::string &time_text);

// Everything one scrape answers with, at one moment. Immutable once
// published; shared between the monitor loop and the HTTP server's threads.
struct MetricsSnapshot {
  std::vector<SiteMetrics> sites;  // in the engine's site order
  uint64_t rounds_done = 0;
  int rounds_planned = 0;  // 0: until stopped
  bool running = false;    // a series is under way
};

using SnapshotPointer = std::shared_ptr<const MetricsSnapshot>;

// The Prometheus text exposition (version 0.0.4) of a snapshot.
std::string exposition_text(const MetricsSnapshot &snapshot, const std::string &version);

}  // namespace quorvel_cli

#endif  // QUORVEL_CLI_SITE_METRICS_H_
