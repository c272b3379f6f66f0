// MetricRecord: one stored probe of a site, as the engine's metric iterator
// gives it. A failed measurement is -1; the elapsed time is kept as the
// engine's unsigned milliseconds read as signed, so its failure is -1 too.
#ifndef QUORVEL_CLIENT_METRIC_RECORD_H_
#define QUORVEL_CLIENT_METRIC_RECORD_H_

#include <array>
#include <cstdint>

namespace client {

struct MetricRecord {
  int32_t hops;
  int32_t ping;
  int32_t find_site;
  int32_t connect;
  int32_t rate;
  int32_t elapsed;
  std::array<char, 64> time_text;  // zero-terminated, as the engine wrote it
};

// Reads one record through `read`, which hands the engine a View (its
// PingMetricView; a parameter, so this layer stays free of the engine's
// header) whose time_text points into the record, and returns whether the
// engine succeeded. The time text is zero-terminated whatever the engine
// wrote.
template <typename View, typename Read>
bool ReadMetricView(MetricRecord* record, Read read) {
  record->time_text.fill('\0');
  View view{};
  view.time_text = record->time_text.data();
  const bool ok = read(&view);
  record->time_text.back() = '\0';
  record->hops = view.hops;
  record->ping = view.ping;
  record->find_site = view.find_site;
  record->connect = view.connect;
  record->rate = view.rate;
  record->elapsed = static_cast<int32_t>(view.elapsed);
  return ok;
}

}  // namespace client

#endif  // QUORVEL_CLIENT_METRIC_RECORD_H_
