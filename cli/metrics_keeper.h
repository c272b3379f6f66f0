// The exporter's view of the engine's sites, kept up to date by the monitor
// loop and handed out as immutable snapshots.
//
// Every record is read once, through the engine's metric iterator (which
// copies the site's records under the store's lock), and folded into its
// site's SiteMetrics. After a record is stored the keeper reads only the site
// the round is at: the worker probes a round's sites in the order the URL
// iterator lists them at the round's start. Should that site show nothing
// new, every site is read instead, so no record is ever missed.
//
// Calls the engine: use it from the thread that calls the engine exports.
#ifndef QUORVEL_CLI_METRICS_KEEPER_H_
#define QUORVEL_CLI_METRICS_KEEPER_H_

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "site_metrics.h"

namespace quorvel_cli {

class MetricsKeeper {
 public:
  // `rounds_planned`: the series' number of rounds, 0 for until stopped.
  explicit MetricsKeeper(int rounds_planned) : rounds_planned_(rounds_planned) {}

  // Reads the new records of every site (and sites new to the keeper).
  void refresh_all();
  // A round begins: notes the order in which its sites will be probed.
  void round_began();
  // The worker stored a record.
  void record_added();
  void round_finished();
  void set_running(bool running) { running_ = running; }

  // The state now, as one immutable snapshot.
  SnapshotPointer snapshot() const;

 private:
  // Reads the site's records that are not yet folded in; false when there
  // were none.
  bool refresh(const std::string &site);
  SiteMetrics &site_metrics(const std::string &site);

  const int rounds_planned_;
  bool running_ = false;
  uint64_t rounds_done_ = 0;
  std::vector<SiteMetrics> sites_;  // in the URL iterator's order
  std::unordered_map<std::string, size_t> index_;
  std::vector<std::string> round_order_;
  size_t round_position_ = 0;
};

}  // namespace quorvel_cli

#endif  // QUORVEL_CLI_METRICS_KEEPER_H_
