#include "metrics_keeper.h"

#include <memory>

namespace quorvel_cli {

void MetricsKeeper::refresh_all() {
  for (const std::string &site : list_sites()) refresh(site);
}

void MetricsKeeper::round_began() {
  round_order_ = list_sites();
  round_position_ = 0;
}

void MetricsKeeper::record_added() {
  if (round_position_ < round_order_.size() && refresh(round_order_[round_position_])) {
    ++round_position_;
    return;
  }
  // Out of step with the worker: read everything for the rest of the round.
  round_position_ = round_order_.size();
  refresh_all();
}

void MetricsKeeper::round_finished() {
  ++rounds_done_;
  refresh_all();
}

SnapshotPointer MetricsKeeper::snapshot() const {
  auto snapshot = std::make_shared<MetricsSnapshot>();
  snapshot->sites = sites_;
  snapshot->rounds_done = rounds_done_;
  snapshot->rounds_planned = rounds_planned_;
  snapshot->running = running_;
  return snapshot;
}

bool MetricsKeeper::refresh(const std::string &site) {
  SiteMetrics &metrics = site_metrics(site);
  const std::vector<Record> records = read_records(site, metrics.probes);
  for (const Record &record : records) metrics.add(record);
  return !records.empty();
}

SiteMetrics &MetricsKeeper::site_metrics(const std::string &site) {
  const auto [found, added] = index_.try_emplace(site, sites_.size());
  if (added) {
    sites_.emplace_back();
    sites_.back().site = site;
  }
  return sites_[found->second];
}

}  // namespace quorvel_cli
