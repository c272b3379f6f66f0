// The file exports: the data file and the tab-delimited export, and the
// dropping of old records that a long-running monitor does before it saves.
#include "core/status.h"
#include "sondex.h"
#include "store/data_file.h"
#include "store/metric_store.h"

// Writes the whole metric store; a failure is set in status and reported through out by
// call_frame.
extern "C" void dll_save_file(const char *file_name, EngineStatus *out) {
  sondex::call_frame(out, "dll_save_file", [file_name](sondex::CStatus &status) {
    sondex::save_data_file(sondex::metric_store(), file_name, status);
  });
}

extern "C" void dll_load_file(const char *file_name, EngineStatus *out) {
  sondex::call_frame(out, "dll_load_file", [file_name](sondex::CStatus &status) {
    sondex::load_data_file(sondex::metric_store(), file_name, status);
  });
}

extern "C" void dll_save_tab_delimited_file(const char *file_name, EngineStatus *out) {
  sondex::call_frame(out, "dll_save_tab_delimited_file", [file_name](sondex::CStatus &status) {
    // The tab-delimited save only answers true or false, so a failure is reported as kFileData
    // with operation "save".
    if (!sondex::metric_store().save_tab_delimited(file_name)) {
      status.set(sondex::kFileData, "dll_save_tab_delimited_file", "save");
    }
  });
}

extern "C" uint32_t dll_drop_records_before(int32_t time_stamp, EngineStatus *out) {
  // Declared outside the frame so that the count outlives the lambda; a call whose body never
  // assigns it returns 0.
  size_t dropped = 0;
  sondex::call_frame(out, "dll_drop_records_before",
                     [&](sondex::CStatus &) { dropped = sondex::metric_store().drop_records_before(time_stamp); });
  // A count above UINT32_MAX returns UINT32_MAX, not its low 32 bits.
  return dropped > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(dropped);
}
