/*
 * Reads one site's records through the engine's metric iterator. Load clears what is held and
 * calls Update, which walks the iterator past as many entries as are already held and copies each
 * later entry into a MetricRecord.
 */
#include "services/site_records.h"

#include <algorithm>

#include "binding/engine_binding.h"

void SiteRecords::Load(const QString& site) {
  site_ = site;
  records_.clear();
  Update();
}

size_t SiteRecords::Update() {
  const size_t held = records_.size();
  TError error;
  uint16_t kind = 0;
  engine::initialize_metric_iterator(&kind, site_, error);
  size_t passed = 0;
  // Stops on an error or when the engine runs out first; with 5 records held and 3 stored, passed
  // ends at 3 and the site is read afresh.
  while (error.IsOk() && passed < held && !engine::is_empty(&kind, error)) {
    engine::next(&kind, error);
    ++passed;
  }
  if (!error.IsOk()) return held;
  if (passed < held) {
    Load(site_);
    return 0;
  }
  // The engine's count is 16 bits wide, so it only sizes the first guess.
  if (held == 0 && error.IsOk()) records_.reserve(static_cast<size_t>(engine::count(&kind, error)));
  MetricRecord record{};
  PingMetricView view{};
  // The engine writes the time text straight into record's array, which is zeroed before each read
  // and given a final zero after it.
  view.time_text = record.time_text.data();
  while (error.IsOk() && !engine::is_empty(&kind, error)) {
    std::fill(record.time_text.begin(), record.time_text.end(), '\0');
    engine::metric_of(&kind, &view, error);
    if (!error.IsOk()) break;
    record.ping = view.ping;
    record.find_site = view.find_site;
    record.connect = view.connect;
    record.rate = view.rate;
    record.elapsed = static_cast<int32_t>(view.elapsed);
    record.time_text.back() = '\0';
    records_.push_back(record);
    engine::next(&kind, error);
  }
  return held;
}
