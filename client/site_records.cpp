#include "client/site_records.h"

namespace client {
namespace {

// ReadMetrics after the iterator was started.
bool Walk(MetricPort& port, size_t skip, size_t* passed, std::vector<MetricRecord>* records) {
  bool at_end = false;
  for (*passed = 0; *passed < skip; ++*passed) {
    if (!port.AtEnd(&at_end)) return false;
    if (at_end) return true;
    if (!port.NextMetric()) return false;
  }
  MetricRecord record{};
  while (true) {
    if (!port.AtEnd(&at_end)) return false;
    if (at_end) return true;
    if (!port.ReadMetric(&record)) return false;
    records->push_back(record);
    if (!port.NextMetric()) return false;
  }
}

}  // namespace

bool ReadMetrics(MetricPort& port, const std::string& site, size_t skip, size_t* passed,
                 std::vector<MetricRecord>* records) {
  *passed = 0;
  return port.StartMetrics(site) && Walk(port, skip, passed, records);
}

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
  if (held == 0) records_.reserve(guess);
  size_t passed = 0;
  if (!Walk(port, held, &passed, &records_) || passed == held) return held;
  Load(port, site_);
  return 0;
}

}  // namespace client
