// The program's one layer over libsondex.so.
//
// One operation per engine function that takes a status record. Each follows
// the same frame: clear the caller's TError, reset the program's one shared
// EngineStatus (code 702, both texts "unknown"), call the engine with the
// record as its last argument, and copy the code and both texts into the
// TError, whatever the code. No operation raises, shows anything or retries.
//
// Texts go to the engine as UTF-8 and come back from it decoded as UTF-8.
//
// Thread safety: the shared EngineStatus is guarded, so no two calls ever use
// it at once; callers still keep the engine's own rule that its exports are
// called from one thread at a time (the iterator cursors are not locked).
#ifndef QUORVEL_APP_BINDING_ENGINE_BINDING_H_
#define QUORVEL_APP_BINDING_ENGINE_BINDING_H_

#include <QString>
#include <cstdint>

#include "binding/t_error.h"
#include "sondex.h"

namespace engine {

// Engine start and end. initialize first provides the shared record's two
// text buffers; the program makes no other call before it.
void initialize(TError& error);
void finalize(TError& error);

// The probe switches take no status record and are called directly.
void real_probes();
void fake_probes();

// Subscriptions of a window to the ten engine events.
void subscribe_to_data_updates(postbox_window window, uint32_t message, TError& error);
void subscribe_to_response_recieved(postbox_window window, uint32_t message, TError& error);
void subscribe_to_resolving_name(postbox_window window, uint32_t message, TError& error);
void subscribe_to_connecting(postbox_window window, uint32_t message, TError& error);
void subscribe_to_recieving_responses(postbox_window window, uint32_t message, TError& error);
void subscribe_to_begining_a_probe(postbox_window window, uint32_t message, TError& error);
void subscribe_to_probe_finished(postbox_window window, uint32_t message, TError& error);
void subscribe_to_begining_trace_route(postbox_window window, uint32_t message, TError& error);
void subscribe_to_begining_auto_probes(postbox_window window, uint32_t message, TError& error);
void subscribe_to_auto_probes_finished(postbox_window window, uint32_t message, TError& error);
void cancel_subscription_to_data_updates(postbox_window window, TError& error);
void cancel_subscription_to_response_recieved(postbox_window window, TError& error);
void cancel_subscription_to_resolving_name(postbox_window window, TError& error);
void cancel_subscription_to_connecting(postbox_window window, TError& error);
void cancel_subscription_to_recieving_responses(postbox_window window, TError& error);
void cancel_subscription_to_begining_a_probe(postbox_window window, TError& error);
void cancel_subscription_to_probe_finished(postbox_window window, TError& error);
void cancel_subscription_to_begining_trace_route(postbox_window window, TError& error);

// Schedule and worker.
void schedule_probe(const QString& url, TError& error);
void cancel_probe(const QString& url, TError& error);
// The low 16 bits of both values are passed.
void start_auto_probes(int iterations, int minutes, TError& error);
void halt_auto_probes(TError& error);
// The site being probed now; empty when there is none.
QString get_current_URL(TError& error);

// Iterators over the caller's 16-bit kind variable.
void initialize_metric_iterator(uint16_t* kind, const QString& url, TError& error);
void initialize_url_iterator(uint16_t* kind, TError& error);
// The low 16 bits of `resolve_names` are passed.
void initialize_route_iterator(uint16_t* kind, const QString& host, int resolve_names, TError& error);
// True when the iterator has no current element (low 8 bits of the engine's
// answer).
bool is_empty(uint16_t* kind, TError& error);
void next(uint16_t* kind, TError& error);
// `view->time_text` points at the caller's buffer of at least 64 bytes.
void metric_of(uint16_t* kind, PingMetricView* view, TError& error);
QString url_of(uint16_t* kind, TError& error);
// `hop->name` points at 1024 bytes, `hop->address` at 128.
void hop_description_of(uint16_t* kind, HopView* hop, TError& error);
// The engine's 16-bit count, widened.
int count(uint16_t* kind, TError& error);

// Files.
void load_file(const QString& path, TError& error);
void save_file(const QString& path, TError& error);
void save_tab_delimited_file(const QString& path, TError& error);

// Diagnostics; each blocks until the engine is done.
void ping_host(const QString& host, PingResult* result, TError& error);
QString ip_address_of(const QString& host_name, TError& error);
QString domain_name_of(const QString& address, TError& error);

}  // namespace engine

#endif  // QUORVEL_APP_BINDING_ENGINE_BINDING_H_
