// PingMetric: the record of one probe of one site.
#ifndef SONDEX_STORE_PING_METRIC_H_
#define SONDEX_STORE_PING_METRIC_H_

#include <cstdint>

namespace sondex {

// -1 marks a failed measurement (all bits set for `elapsed`). A cleared
// record has all seven fields 0. The store never interprets the values.
struct PingMetric {
  int32_t hops = 0;
  int32_t ping = 0;        // ms
  int32_t find_site = 0;   // ms
  int32_t connect = 0;     // ms
  int32_t rate = 0;        // bytes per second
  uint32_t elapsed = 0;    // ms
  int32_t time_stamp = 0;  // seconds since 1970-01-01 00:00:00 UTC, never negative

  // Marks the six measurements failed; the time stamp is left alone.
  void fail_measurements() {
    hops = ping = find_site = connect = rate = -1;
    elapsed = 0xffffffffu;
  }
  friend bool operator==(const PingMetric &, const PingMetric &) = default;
};

}  // namespace sondex

#endif  // SONDEX_STORE_PING_METRIC_H_
