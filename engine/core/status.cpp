/*
 * Copies a CStatus into the caller's EngineStatus. The code keeps only its low 16 bits, and each
 * text goes with its terminating zero into whichever buffers are not null.
 */
#include "core/status.h"

#include <cstring>

namespace sondex {

void report_status(const CStatus &status, EngineStatus *out) {
  out->code = static_cast<uint16_t>(status.code() & 0xffff);
  if (out->error_class != nullptr) {
    std::memcpy(out->error_class, status.error_class().c_str(), status.error_class().size() + 1);
  }
  if (out->operation != nullptr) {
    std::memcpy(out->operation, status.operation().c_str(), status.operation().size() + 1);
  }
}

}  // namespace sondex
