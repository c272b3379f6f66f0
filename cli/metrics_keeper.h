// quorvel-cli's running view of the engine's sites: every record folded into
// its site's SiteMetrics once, kept up to date by the monitor loop and handed
// out as immutable snapshots for the exporter; also what the loop reports of
// a round (how many of its records failed) and of the whole (how many
// records the engine holds), so that nothing re-reads the history.
//
// Every record is read once, through the engine's metric iterator. After a
// record is stored the keeper reads only the site the round is at: the
// worker probes a round's sites in the order the URL iterator lists them at
// the round's start. Should that site show nothing new, every site is read
// instead, so no record is ever missed. The work of a round is so the
// formatting and folding of the round's own records, plus stepping the
// engine's iterator past the records already read.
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
  // Passes over the records every site holds now without reading them: for
  // a keeper whose snapshots nobody takes, which needs only what rounds add.
  void skip_history();
  // A round begins: notes the order in which its sites will be probed.
  void round_began();
  // The worker stored a record.
  void record_added();
  void round_finished();
  void set_running(bool running) { running_ = running; }
  // The engine deleted old records (dll_drop_records_before): counts each
  // site's records anew. The counters keep what they counted.
  void records_dropped();

  // Sites probed in the current (or the last) round whose record failed.
  int failed_in_round() const { return failed_in_round_; }
  // Records the engine holds, as far as the keeper has read them.
  uint64_t stored_records() const;
  // The state now, as one immutable snapshot.
  SnapshotPointer snapshot() const;

 private:
  struct Site {
    SiteMetrics metrics;
    size_t read = 0;  // the engine's records of the site folded in so far
  };
  // Reads the site's records that are not yet folded in; false when there
  // were none.
  bool refresh(const std::string &site);
  Site &site_state(const std::string &site);

  const int rounds_planned_;
  bool running_ = false;
  uint64_t rounds_done_ = 0;
  std::vector<Site> sites_;  // in the URL iterator's order
  std::unordered_map<std::string, size_t> index_;
  std::vector<std::string> round_order_;
  size_t round_position_ = 0;
  int failed_in_round_ = 0;
};

}  // namespace quorvel_cli

#endif  // QUORVEL_CLI_METRICS_KEEPER_H_
