#include "client/site_records.h"

namespace client {

void SiteRecords::Load(MetricPort& port, const std::string& site) {
  site_ = site;
  records_.clear();
  Update(port);
}

size_t SiteRecords::Update(MetricPort& port) {
  const size_t held = records_.size();
  if (!port.StartMetrics(site_)) return held;
  bool at_end = false;
  size_t passed = 0;
  while (passed < held) {
    if (!port.AtEnd(&at_end)) return held;
    if (at_end) break;
    if (!port.NextMetric()) return held;
    ++passed;
  }
  if (passed < held) {
    Load(port, site_);
    return 0;
  }
  if (held == 0) records_.reserve(port.CountGuess());
  MetricRecord record{};
  while (port.AtEnd(&at_end) && !at_end && port.ReadMetric(&record)) {
    records_.push_back(record);
    if (!port.NextMetric()) break;
  }
  return held;
}

}  // namespace client
