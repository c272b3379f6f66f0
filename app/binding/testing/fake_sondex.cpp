/*
 * Answers the engine's exports for tests. Each call is appended to a process-wide log and fills
 * the status record either from a failure scripted for that function or with success and "Not
 * Assigned". Text-returning exports then copy a scripted text into the caller's buffer. The log,
 * failures and texts are function-local statics that only Reset empties.
 */
#include "fake_sondex.h"

#include <cstring>
#include <map>
#include <string>

#include "sondex.h"

namespace fake_sondex {
namespace {

// The code is 16 bits wide, so a scripted code can be anything from 0 to 65535.
struct Failure {
  uint16_t code;
  std::string error_class;
  std::string operation;
};

// Built on first use, so the log exists before any export is called.
std::vector<std::string>& Log() {
  static std::vector<std::string> log;
  return log;
}
std::map<std::string, Failure>& Failures() {
  static std::map<std::string, Failure> failures;
  return failures;
}
std::map<std::string, std::string>& Texts() {
  static std::map<std::string, std::string> texts;
  return texts;
}

// A null buffer, such as a status text before initialize, is skipped. At most `size` − 1 bytes are
// copied and the last byte is always nul, so a 1500-character text arrives as 1023 characters.
void CopyText(char* buffer, const std::string& text, size_t size) {
  if (buffer == nullptr) return;
  std::strncpy(buffer, text.c_str(), size - 1);
  buffer[size - 1] = '\0';
}

// Logs the call and fills the status as scripted.
void Answer(const char* function, const std::string& arguments, EngineStatus* status) {
  // The log entry is the name alone when there are no arguments; otherwise it is the name, a blank
  // and the arguments.
  Log().push_back(arguments.empty() ? std::string(function) : std::string(function) + " " + arguments);
  // Callers pass `__func__`, so failures are looked up by the export's own name.
  const auto failure = Failures().find(function);
  if (failure == Failures().end()) {
    status->code = SONDEX_SUCCESS;
    CopyText(status->error_class, "Not Assigned", 1024);
    CopyText(status->operation, "Not Assigned", 1024);
  } else {
    status->code = failure->second.code;
    CopyText(status->error_class, failure->second.error_class, 1024);
    CopyText(status->operation, failure->second.operation, 1024);
  }
}

// operator[] inserts an empty entry when nothing is scripted, so an unscripted text reads as "".
std::string Text(const char* function) { return Texts()[function]; }

}  // namespace

void Reset() {
  Log().clear();
  Failures().clear();
  Texts().clear();
}

// A second script for the same function replaces the first.
void Fail(const std::string& function, uint16_t code, const std::string& error_class, const std::string& operation) {
  Failures()[function] = {code, error_class, operation};
}

void SetText(const std::string& function, const std::string& text) { Texts()[function] = text; }

const std::vector<std::string>& Calls() { return Log(); }

}  // namespace fake_sondex

using fake_sondex::Answer;

// C linkage and default visibility give these exports the same names the binding imports from the
// engine.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

FAKE_EXPORT void dll_initialize(EngineStatus* s) { Answer(__func__, "", s); }
FAKE_EXPORT void dll_finalize(EngineStatus* s) { Answer(__func__, "", s); }
// The probe switches have no status record, so they are only logged.
FAKE_EXPORT void dll_fake_probes(void) { fake_sondex::Log().push_back(__func__); }
FAKE_EXPORT void dll_real_probes(void) { fake_sondex::Log().push_back(__func__); }

// Only the message number is logged; the window argument is ignored.
#define FAKE_SUBSCRIPTION(event)                                                                 \
  FAKE_EXPORT void dll_subscribe_to_##event(postbox_window, uint32_t message, EngineStatus* s) { \
    Answer(__func__, std::to_string(message), s);                                                \
  }                                                                                              \
  FAKE_EXPORT void dll_cancel_subscription_to_##event(postbox_window, EngineStatus* s) { Answer(__func__, "", s); }

FAKE_SUBSCRIPTION(data_updates)
FAKE_SUBSCRIPTION(response_recieved)
FAKE_SUBSCRIPTION(resolving_name)
FAKE_SUBSCRIPTION(connecting)
FAKE_SUBSCRIPTION(recieving_responses)
FAKE_SUBSCRIPTION(begining_a_probe)
FAKE_SUBSCRIPTION(probe_finished)
FAKE_SUBSCRIPTION(begining_trace_route)
FAKE_SUBSCRIPTION(begining_auto_probes)
FAKE_SUBSCRIPTION(auto_probes_finished)

FAKE_EXPORT void dll_schedule_probe(const char* address, EngineStatus* s) { Answer(__func__, address, s); }
FAKE_EXPORT void dll_cancel_probe(const char* address, EngineStatus* s) { Answer(__func__, address, s); }
// The logged numbers are the values after the binding has cut them to 16 bits.
FAKE_EXPORT void dll_start_auto_probes(uint16_t rounds, uint16_t minutes, EngineStatus* s) {
  Answer(__func__, std::to_string(rounds) + " " + std::to_string(minutes), s);
}
FAKE_EXPORT void dll_halt_auto_probes(EngineStatus* s) { Answer(__func__, "", s); }
// The scripted text is copied even when a failure is scripted for this function.
FAKE_EXPORT void dll_get_current_URL(char* buffer, EngineStatus* s) {
  Answer(__func__, "", s);
  fake_sondex::CopyText(buffer, fake_sondex::Text(__func__), 1024);
}
// The kind is set before the status, and it is set whether or not a failure is scripted.
FAKE_EXPORT void dll_initialize_metric_iterator(uint16_t* kind, const char* address, EngineStatus* s) {
  *kind = ITERATOR_METRIC;
  Answer(__func__, address, s);
}
FAKE_EXPORT void dll_initialize_url_iterator(uint16_t* kind, EngineStatus* s) {
  *kind = ITERATOR_URL;
  Answer(__func__, "", s);
}
// Always answers 1, so every iterator in the fake reads as empty.
FAKE_EXPORT int32_t dll_is_empty(uint16_t*, EngineStatus* s) {
  Answer(__func__, "", s);
  return 1;
}
FAKE_EXPORT void dll_next(uint16_t*, EngineStatus* s) { Answer(__func__, "", s); }
FAKE_EXPORT void dll_metric_of(uint16_t*, PingMetricView*, EngineStatus* s) { Answer(__func__, "", s); }
// The URL buffer always receives an empty string.
FAKE_EXPORT void dll_url_of(uint16_t*, char* buffer, EngineStatus* s) {
  Answer(__func__, "", s);
  fake_sondex::CopyText(buffer, "", 1024);
}
// Every count in the fake is zero.
FAKE_EXPORT uint16_t dll_count(uint16_t*, EngineStatus* s) {
  Answer(__func__, "", s);
  return 0;
}
FAKE_EXPORT void dll_save_file(const char* name, EngineStatus* s) { Answer(__func__, name, s); }
FAKE_EXPORT void dll_load_file(const char* name, EngineStatus* s) { Answer(__func__, name, s); }
FAKE_EXPORT void dll_save_tab_delimited_file(const char* name, EngineStatus* s) { Answer(__func__, name, s); }
// The result is zeroed before the status is filled.
FAKE_EXPORT void dll_ping_host(const char* host, PingResult* result, EngineStatus* s) {
  *result = PingResult{};
  Answer(__func__, host, s);
}
// `resolve` is logged in decimal, so 0x10001 cut to 16 bits appears as "host 1".
FAKE_EXPORT void dll_initialize_route_iterator(uint16_t* kind, const char* host, uint16_t resolve, EngineStatus* s) {
  *kind = ITERATOR_ROUTE;
  Answer(__func__, std::string(host) + " " + std::to_string(resolve), s);
}
FAKE_EXPORT void dll_hop_description_of(uint16_t*, HopView*, EngineStatus* s) { Answer(__func__, "", s); }
FAKE_EXPORT void dll_ip_address_of(const char* name, char* buffer, EngineStatus* s) {
  Answer(__func__, name, s);
  fake_sondex::CopyText(buffer, fake_sondex::Text(__func__), 1024);
}
FAKE_EXPORT void dll_domain_name_of(const char* address, char* buffer, EngineStatus* s) {
  Answer(__func__, address, s);
  fake_sondex::CopyText(buffer, fake_sondex::Text(__func__), 1024);
}
