// CSiteMetrics: the records of one site, oldest first, with a read cursor.
//
// The store keeps one per site and hands out copies; only readers move the
// cursor of their own copy. Not thread-safe: a copy belongs to its reader.
#ifndef SONDEX_STORE_SITE_METRICS_H_
#define SONDEX_STORE_SITE_METRICS_H_

#include <cstddef>
#include <string>
#include <vector>

#include "core/status.h"
#include "store/ping_metric.h"

namespace sondex {

class CSiteMetrics {
 public:
  CSiteMetrics() = default;
  // A copy has the records but no current record.
  CSiteMetrics(const CSiteMetrics &other) : records_(other.records_) {}
  CSiteMetrics &operator=(const CSiteMetrics &other) {
    records_ = other.records_;
    current_ = kNone;
    return *this;
  }

  // The first record becomes current; none when there are no records.
  void rewind() { current_ = records_.empty() ? kNone : 0; }
  // True when no record is current.
  bool at_end() const { return current_ == kNone; }
  // The next record becomes current (none after the last). Without a current
  // record: 400 "UNKNOWN" "UNKNOWN", and the cursor stays at none.
  void step(CStatus &status);
  // A copy of the current record; a cleared record when none is current.
  PingMetric current() const { return at_end() ? PingMetric{} : records_[current_]; }
  // The number of records while one is current, else 0.
  size_t positioned_count() const { return at_end() ? 0 : records_.size(); }
  // The export line of the current record (no line end); empty when none.
  std::string current_as_text() const;

  void append(const PingMetric &metric) { records_.push_back(metric); }
  const std::vector<PingMetric> &records() const { return records_; }

 private:
  static constexpr size_t kNone = static_cast<size_t>(-1);
  std::vector<PingMetric> records_;
  size_t current_ = kNone;
};

}  // namespace sondex

#endif  // SONDEX_STORE_SITE_METRICS_H_
