#include "store/site_metrics.h"

namespace sondex {

void CSiteMetrics::step(CStatus &status) {
  if (at_end()) {
    status.set_unknown(kNoCurrentRecord);
    return;
  }
  ++current_;
  if (current_ >= records_.size()) current_ = kNone;
}

}  // namespace sondex
