/*
 * Turns each engine export into a call that takes the caller's TError, through the one status
 * record that every call shares. The record's text pointers stay null until initialize installs
 * two static buffers, so any framed call made earlier returns null texts. Calls that return text
 * hand the engine a zeroed local buffer of kTextSize bytes and decode it up to its first nul.
 */
#include "binding/engine_binding.h"

#include <cstring>
#include <mutex>
#include <type_traits>

namespace engine {
namespace {

// The size of every text buffer here, the status texts included.
constexpr size_t kTextSize = 1024;

// The one shared status record. Its buffers are zero until the first
// initialize provides them; the engine skips texts whose pointer is null.
char class_text[kTextSize];
// The engine's operation text lands here, and only once initialize has installed this buffer in
// the shared record.
char operation_text[kTextSize];
// The text pointers start null; initialize sets them to the two buffers above.
EngineStatus shared_status{SONDEX_SUCCESS, nullptr, nullptr};
// Held for the whole of each Frame, from the reset to the copy-out, because the record and its
// buffers are shared by every call.
std::mutex shared_status_mutex;

// strnlen stops at `size` bytes, so a buffer without a nul is decoded at most to its full length
// instead of being read past its end.
QString FromBuffer(const char* buffer, size_t size) {
  return QString::fromUtf8(buffer, static_cast<qsizetype>(strnlen(buffer, size)));
}

// Both texts are set to "unknown" before each call, so a text that the engine leaves alone reads
// "unknown" afterwards. A null pointer, as before initialize, is skipped.
void Reset(EngineStatus& status) {
  status.code = SONDEX_SUCCESS;
  if (status.error_class != nullptr) std::strcpy(status.error_class, "unknown");
  if (status.operation != nullptr) std::strcpy(status.operation, "unknown");
}

// Nearly every call leaves one of two texts; sharing them spares a new
// string per call when a table or chart reads a site's records one by one.
QString StatusText(const char* buffer) {
  // Returning these copies only a reference to shared data, not a new string.
  static const QString not_assigned = QStringLiteral("Not Assigned");
  static const QString unknown = QStringLiteral("unknown");
  // A null buffer means initialize has not yet installed the texts.
  if (buffer == nullptr) return QString();
  if (std::strcmp(buffer, "Not Assigned") == 0) return not_assigned;
  if (std::strcmp(buffer, "unknown") == 0) return unknown;
  return FromBuffer(buffer, kTextSize);
}

// Called with the lock still held, so the texts cannot change while they are copied.
void CopyOut(TError& error) {
  error.SetStatus(shared_status.code, StatusText(shared_status.error_class), StatusText(shared_status.operation));
}

// The frame every operation follows; `call` makes the engine call with the
// record it is given and returns the engine's answer, if any.
template <typename Call>
auto Frame(TError& error, Call call) {
  // The caller's TError is not shared, so it is cleared before the lock is taken.
  error.Clear();
  std::lock_guard<std::mutex> lock(shared_status_mutex);
  Reset(shared_status);
  // The branch is picked by the lambda's return type, which decltype reads without making a call.
  // Void calls return nothing; otherwise the engine's answer is returned after the status has been
  // copied.
  if constexpr (std::is_void_v<decltype(call(&shared_status))>) {
    call(&shared_status);
    CopyOut(error);
  } else {
    auto answer = call(&shared_status);
    CopyOut(error);
    return answer;
  }
}

}  // namespace

// The pointers are set under a lock that is released before Frame locks again, because std::mutex
// is not recursive and nesting the two would deadlock.
void initialize(TError& error) {
  {
    std::lock_guard<std::mutex> lock(shared_status_mutex);
    shared_status.error_class = class_text;
    shared_status.operation = operation_text;
  }
  Frame(error, [](EngineStatus* s) { dll_initialize(s); });
}

void finalize(TError& error) {
  Frame(error, [](EngineStatus* s) { dll_finalize(s); });
}

// These exports take no status record, so they run without the lock or a frame.
void real_probes() { dll_real_probes(); }
void fake_probes() { dll_fake_probes(); }

// Each expansion defines one subscribe function and forwards the window and message number
// unchanged.
#define QUORVEL_SUBSCRIPTION(event)                                                       \
  void subscribe_to_##event(postbox_window window, uint32_t message, TError& error) {     \
    Frame(error, [&](EngineStatus* s) { dll_subscribe_to_##event(window, message, s); }); \
  }
#define QUORVEL_CANCELLATION(event)                                                        \
  void cancel_subscription_to_##event(postbox_window window, TError& error) {              \
    Frame(error, [&](EngineStatus* s) { dll_cancel_subscription_to_##event(window, s); }); \
  }

QUORVEL_SUBSCRIPTION(data_updates)
QUORVEL_SUBSCRIPTION(response_recieved)
QUORVEL_SUBSCRIPTION(resolving_name)
QUORVEL_SUBSCRIPTION(connecting)
QUORVEL_SUBSCRIPTION(recieving_responses)
QUORVEL_SUBSCRIPTION(begining_a_probe)
QUORVEL_SUBSCRIPTION(probe_finished)
QUORVEL_SUBSCRIPTION(begining_trace_route)
QUORVEL_SUBSCRIPTION(begining_auto_probes)
QUORVEL_SUBSCRIPTION(auto_probes_finished)
QUORVEL_CANCELLATION(data_updates)
QUORVEL_CANCELLATION(response_recieved)
QUORVEL_CANCELLATION(resolving_name)
QUORVEL_CANCELLATION(connecting)
QUORVEL_CANCELLATION(recieving_responses)
QUORVEL_CANCELLATION(begining_a_probe)
QUORVEL_CANCELLATION(probe_finished)
QUORVEL_CANCELLATION(begining_trace_route)

#undef QUORVEL_SUBSCRIPTION
#undef QUORVEL_CANCELLATION

void schedule_probe(const QString& url, TError& error) {
  // The UTF-8 bytes live until the function returns, which covers the engine call, since the
  // lambda captures them by reference and runs inside Frame.
  const QByteArray text = url.toUtf8();
  Frame(error, [&](EngineStatus* s) { dll_schedule_probe(text.constData(), s); });
}

void cancel_probe(const QString& url, TError& error) {
  const QByteArray text = url.toUtf8();
  Frame(error, [&](EngineStatus* s) { dll_cancel_probe(text.constData(), s); });
}

// The casts keep the low 16 bits: 65536 + 7 passes 7, and 70000 passes 70000 − 65536 = 4464.
void start_auto_probes(int iterations, int minutes, TError& error) {
  Frame(error, [&](EngineStatus* s) {
    dll_start_auto_probes(static_cast<uint16_t>(iterations), static_cast<uint16_t>(minutes), s);
  });
}

void halt_auto_probes(TError& error) {
  Frame(error, [](EngineStatus* s) { dll_halt_auto_probes(s); });
}

QString get_current_URL(TError& error) {
  // The buffer is zeroed, so when the engine writes nothing the result is an empty string.
  char buffer[kTextSize] = {};
  Frame(error, [&](EngineStatus* s) { dll_get_current_URL(buffer, s); });
  return FromBuffer(buffer, sizeof buffer);
}

void initialize_metric_iterator(uint16_t* kind, const QString& url, TError& error) {
  const QByteArray text = url.toUtf8();
  Frame(error, [&](EngineStatus* s) { dll_initialize_metric_iterator(kind, text.constData(), s); });
}

void initialize_url_iterator(uint16_t* kind, TError& error) {
  Frame(error, [&](EngineStatus* s) { dll_initialize_url_iterator(kind, s); });
}

void initialize_route_iterator(uint16_t* kind, const QString& host, int resolve_names, TError& error) {
  const QByteArray text = host.toUtf8();
  Frame(error, [&](EngineStatus* s) {
    dll_initialize_route_iterator(kind, text.constData(), static_cast<uint16_t>(resolve_names), s);
  });
}

// Only the low byte is tested: an answer of 0x100 reads as false, and 0x101 reads as true.
bool is_empty(uint16_t* kind, TError& error) {
  return Frame(error, [&](EngineStatus* s) { return (dll_is_empty(kind, s) & 0xff) != 0; });
}

void next(uint16_t* kind, TError& error) {
  Frame(error, [&](EngineStatus* s) { dll_next(kind, s); });
}

void metric_of(uint16_t* kind, PingMetricView* view, TError& error) {
  Frame(error, [&](EngineStatus* s) { dll_metric_of(kind, view, s); });
}

QString url_of(uint16_t* kind, TError& error) {
  char buffer[kTextSize] = {};
  Frame(error, [&](EngineStatus* s) { dll_url_of(kind, buffer, s); });
  return FromBuffer(buffer, sizeof buffer);
}

void hop_description_of(uint16_t* kind, HopView* hop, TError& error) {
  Frame(error, [&](EngineStatus* s) { dll_hop_description_of(kind, hop, s); });
}

// The 16-bit answer widens to 0..65535.
int count(uint16_t* kind, TError& error) {
  return Frame(error, [&](EngineStatus* s) { return static_cast<int>(dll_count(kind, s)); });
}

void load_file(const QString& path, TError& error) {
  const QByteArray text = path.toUtf8();
  Frame(error, [&](EngineStatus* s) { dll_load_file(text.constData(), s); });
}

void save_file(const QString& path, TError& error) {
  const QByteArray text = path.toUtf8();
  Frame(error, [&](EngineStatus* s) { dll_save_file(text.constData(), s); });
}

void save_tab_delimited_file(const QString& path, TError& error) {
  const QByteArray text = path.toUtf8();
  Frame(error, [&](EngineStatus* s) { dll_save_tab_delimited_file(text.constData(), s); });
}

void ping_host(const QString& host, PingResult* result, TError& error) {
  const QByteArray text = host.toUtf8();
  Frame(error, [&](EngineStatus* s) { dll_ping_host(text.constData(), result, s); });
}

QString ip_address_of(const QString& host_name, TError& error) {
  const QByteArray text = host_name.toUtf8();
  char buffer[kTextSize] = {};
  Frame(error, [&](EngineStatus* s) { dll_ip_address_of(text.constData(), buffer, s); });
  return FromBuffer(buffer, sizeof buffer);
}

QString domain_name_of(const QString& address, TError& error) {
  const QByteArray text = address.toUtf8();
  // The engine's answer is read up to its first nul and never past these 1024 bytes.
  char buffer[kTextSize] = {};
  Frame(error, [&](EngineStatus* s) { dll_domain_name_of(text.constData(), buffer, s); });
  return FromBuffer(buffer, sizeof buffer);
}

}  // namespace engine
