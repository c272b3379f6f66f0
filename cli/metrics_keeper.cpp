/*
 * Folds engine records into per-site metrics incrementally. site_state assigns each site a slot in
 * sites_ in first-seen order. refresh reads only the records past the slot's `read` count and
 * folds them in. During a round, record_added walks round_order_ site by site, and switches to
 * reading every site once a site shows nothing new.
 */
#include "metrics_keeper.h"

#include <memory>

namespace quorvel_cli {

void MetricsKeeper::refresh_all() {
  for (const std::string &site : list_sites()) refresh(site);
}

void MetricsKeeper::skip_history() {
  // Marks every record already stored as read, so later refreshes fold in only what rounds add.
  for (const std::string &site : list_sites()) site_state(site).read = count_records(site);
}

void MetricsKeeper::round_began() {
  round_order_ = list_sites();
  round_position_ = 0;
  failed_in_round_ = 0;
}

void MetricsKeeper::record_added() {
  // With round order [a, b, c] at position 1, a new record of b advances to 2. If b shows nothing,
  // the position jumps to 3 and every site is refreshed for the rest of the round.
  if (round_position_ < round_order_.size() && refresh(round_order_[round_position_])) {
    ++round_position_;
    return;
  }
  // Out of step with the worker: read everything for the rest of the round.
  round_position_ = round_order_.size();
  refresh_all();
}

void MetricsKeeper::round_finished() {
  // Counts the round even when some of its records were never announced; those are read in the
  // loop below.
  ++rounds_done_;
  // Sites of the round whose record has not been read yet (none, when every
  // record was announced).
  for (; round_position_ < round_order_.size(); ++round_position_) refresh(round_order_[round_position_]);
}

void MetricsKeeper::records_dropped() { skip_history(); }

uint64_t MetricsKeeper::stored_records() const {
  uint64_t total = 0;
  for (const Site &site : sites_) total += site.read;
  return total;
}

SnapshotPointer MetricsKeeper::snapshot() const {
  auto snapshot = std::make_shared<MetricsSnapshot>();
  snapshot->sites.reserve(sites_.size());
  for (const Site &site : sites_) snapshot->sites.push_back(site.metrics);
  snapshot->rounds_done = rounds_done_;
  snapshot->rounds_planned = rounds_planned_;
  snapshot->running = running_;
  return snapshot;
}

bool MetricsKeeper::refresh(const std::string &site) {
  Site &state = site_state(site);
  const std::vector<Record> records = read_records(site, state.read);
  for (const Record &record : records) state.metrics.add(record);
  state.read += records.size();
  // A refresh adds at most one failure, judged by the newest record it read, so a site counts once
  // per round.
  if (!records.empty() && failed(records.back())) ++failed_in_round_;
  return !records.empty();
}

MetricsKeeper::Site &MetricsKeeper::site_state(const std::string &site) {
  // A new site gets index sites_.size() and is then appended, which keeps index_ and sites_ in
  // step. The returned reference is valid only until the next site is added.
  const auto [found, added] = index_.try_emplace(site, sites_.size());
  if (added) {
    sites_.emplace_back();
    sites_.back().metrics.site = site;
  }
  return sites_[found->second];
}

}  // namespace quorvel_cli
