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

}  // namespace client

#endif  // QUORVEL_CLIENT_METRIC_RECORD_H_
