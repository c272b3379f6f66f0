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
  // A series adds records to one site at a time, so most refreshes find
  // nothing new; the engine's count, exact modulo 65,536, says so without a
  // walk past every record held. (Only 65,536 new records between two
  // reads would pass unseen, and a refresh follows every slice of updates.)
  const size_t guess = port.CountGuess();
  if (held > 0 && guess == held % 65536) return held;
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
  if (held == 0) records_.reserve(guess);
  MetricRecord record{};
  while (port.AtEnd(&at_end) && !at_end && port.ReadMetric(&record)) {
    records_.push_back(record);
    if (!port.NextMetric()) break;
  }
  return held;
}

}  // namespace client
