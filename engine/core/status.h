// CStatus: the outcome of one engine call, and the call frame that hands it
// to the caller's EngineStatus.
//
// Every engine operation takes the call's CStatus by reference and records a
// failure with set(); a later set() replaces an earlier one. A CStatus is used
// by one thread only.
#ifndef SONDEX_CORE_STATUS_H_
#define SONDEX_CORE_STATUS_H_

#include <cstdint>
#include <string>

#include "sondex.h"

namespace sondex {

// Result codes (the texts that go with them are set at each failure).
enum ResultCode : int32_t {
  kIteratorKind = 2,
  kFileData = 102,  // a data file or export could not be written or read
  kClose = 110,
  kCreateFile = 111,
  kNoCurrentRecord = 400,
  kProbeFailed = 500,
  // An export's work ended in an exception (memory exhausted); reported with
  // the class "dll" and the export's name instead of crossing the boundary.
  kEngineFailure = 500,
  kSiteUnknown = 502,
  kSiteExists = 504,
  kWorkerRunning = 505,
  kBadAddress = 506,
  kNotSubscribed = 600,
  kIcmpNotLoaded = 601,
  kHostUnknown = 602,
  kIcmpEntryMissing = 603,
  kIcmpHandle = 604,
  kSocketsStartup = 605,
  kSocketsVersion = 606,
  kSuccess = 702,
};

inline constexpr const char kNotAssigned[] = "Not Assigned";
inline constexpr const char kUnknown[] = "UNKNOWN";

class CStatus {
 public:
  CStatus() = default;

  void set(int32_t code, std::string error_class, std::string operation) {
    code_ = code;
    error_class_ = std::move(error_class);
    operation_ = std::move(operation);
  }
  // Shorthand for the store's and the ICMP object's failures, which carry
  // "UNKNOWN" twice.
  void set_unknown(int32_t code) { set(code, kUnknown, kUnknown); }
  // Back to success; the texts stay as they were.
  void reset() { code_ = kSuccess; }
  bool is_ok() const { return code_ == kSuccess; }

  int32_t code() const { return code_; }
  const std::string &error_class() const { return error_class_; }
  const std::string &operation() const { return operation_; }

 private:
  int32_t code_ = kSuccess;
  std::string error_class_ = kNotAssigned;
  std::string operation_ = kNotAssigned;
};

// Copies `status` into the caller's record: the low 16 bits of the code, and
// each text with its zero into the buffers whose pointers are not null.
void report_status(const CStatus &status, EngineStatus *out);

// Runs `work` with a fresh CStatus and reports it: the frame of every export.
// Nothing thrown inside escapes; an unexpected exception (memory exhausted)
// is reported as a failure of the export rather than crossing the boundary.
template <typename Work>
void call_frame(EngineStatus *out, const char *export_name, Work &&work) noexcept {
  CStatus status;
  try {
    work(status);
  } catch (...) {
    status.set(kEngineFailure, "dll", export_name);
  }
  report_status(status, out);
}

}  // namespace sondex

#endif  // SONDEX_CORE_STATUS_H_
