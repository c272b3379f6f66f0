/* sondex: the probe engine's public interface, plain C.
 *
 * Every export except dll_fake_probes and dll_real_probes takes the caller's
 * EngineStatus as its last argument and reports its outcome there: code 702
 * with the texts "Not Assigned" on success, otherwise a result code with the
 * reporting class and operation. The caller owns the record and its two
 * buffers; a null text pointer means the caller does not want that text. The
 * engine never allocates or frees caller memory. Should an export's work fail
 * unexpectedly (memory exhausted), it reports 500 with the class "dll" and
 * the export's name as the operation.
 *
 * Threads: the exports are meant to be called from one thread (the program's
 * user-interface thread). The engine runs monitoring series on a worker
 * thread of its own and tells subscribed windows of its progress by posting
 * messages (postbox.h) with both parameters 0. */
#ifndef SONDEX_H_
#define SONDEX_H_

#include <stdint.h>

#include "postbox.h"

#if defined(SONDEX_BUILDING)
#define SONDEX_EXPORT __attribute__((visibility("default")))
#else
#define SONDEX_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

enum { SONDEX_SUCCESS = 702 };

/* Iterator kinds, held by the caller in a 16-bit variable. */
enum { ITERATOR_METRIC = 0, ITERATOR_URL = 1, ITERATOR_ROUTE = 2, ITERATOR_INVALID = 3 };

/* Status texts are at most 27 characters; site addresses, host names and
 * status buffers of callers hold 1024 bytes, hop address texts 128, time
 * texts 64 (at least 25). */
typedef struct EngineStatus {
  uint16_t code;
  char *error_class; /* receives the reporting class; may be null */
  char *operation;   /* receives the reporting operation; may be null */
} EngineStatus;

/* One record of a site as read through the metric iterator. -1 marks a
 * failed measurement (all bits set for elapsed). */
typedef struct PingMetricView {
  int32_t hops;
  int32_t ping;      /* ms */
  int32_t find_site; /* ms */
  int32_t connect;   /* ms */
  int32_t rate;      /* bytes per second */
  uint32_t elapsed;  /* ms */
  char *time_text;   /* caller's buffer; receives 24 characters and a zero */
} PingMetricView;

/* What dll_ping_host fills: the layout of the first six fields of
 * PingMetricView. find_site, connect, rate and elapsed are set to 0. */
typedef struct PingResult {
  int32_t hops;
  int32_t ping;
  int32_t find_site;
  int32_t connect;
  int32_t rate;
  int32_t elapsed;
} PingResult;

/* One hop of a traced route. */
typedef struct HopView {
  int32_t round_trip_ms; /* -1 for a hop that did not answer */
  char *name;            /* caller's buffer, 1024 bytes */
  char *address;         /* caller's buffer, 128 bytes */
} HopView;

/* Engine start and end. dll_finalize halts a running series and empties the
 * store; subscriptions and the probe mode survive it. */
SONDEX_EXPORT void dll_initialize(EngineStatus *status);
SONDEX_EXPORT void dll_finalize(EngineStatus *status);

/* Event subscriptions. Subscribing a window twice keeps the first message
 * number; cancelling an unsubscribed window reports 600. */
SONDEX_EXPORT void dll_subscribe_to_data_updates(postbox_window window, uint32_t message, EngineStatus *status);
SONDEX_EXPORT void dll_subscribe_to_resolving_name(postbox_window window, uint32_t message, EngineStatus *status);
SONDEX_EXPORT void dll_subscribe_to_connecting(postbox_window window, uint32_t message, EngineStatus *status);
SONDEX_EXPORT void dll_subscribe_to_recieving_responses(postbox_window window, uint32_t message, EngineStatus *status);
SONDEX_EXPORT void dll_subscribe_to_response_recieved(postbox_window window, uint32_t message, EngineStatus *status);
SONDEX_EXPORT void dll_subscribe_to_begining_a_probe(postbox_window window, uint32_t message, EngineStatus *status);
SONDEX_EXPORT void dll_subscribe_to_probe_finished(postbox_window window, uint32_t message, EngineStatus *status);
SONDEX_EXPORT void dll_subscribe_to_begining_trace_route(postbox_window window, uint32_t message, EngineStatus *status);
SONDEX_EXPORT void dll_subscribe_to_begining_auto_probes(postbox_window window, uint32_t message, EngineStatus *status);
SONDEX_EXPORT void dll_subscribe_to_auto_probes_finished(postbox_window window, uint32_t message, EngineStatus *status);
SONDEX_EXPORT void dll_cancel_subscription_to_data_updates(postbox_window window, EngineStatus *status);
SONDEX_EXPORT void dll_cancel_subscription_to_resolving_name(postbox_window window, EngineStatus *status);
SONDEX_EXPORT void dll_cancel_subscription_to_connecting(postbox_window window, EngineStatus *status);
SONDEX_EXPORT void dll_cancel_subscription_to_recieving_responses(postbox_window window, EngineStatus *status);
SONDEX_EXPORT void dll_cancel_subscription_to_response_recieved(postbox_window window, EngineStatus *status);
SONDEX_EXPORT void dll_cancel_subscription_to_begining_a_probe(postbox_window window, EngineStatus *status);
SONDEX_EXPORT void dll_cancel_subscription_to_probe_finished(postbox_window window, EngineStatus *status);
SONDEX_EXPORT void dll_cancel_subscription_to_begining_trace_route(postbox_window window, EngineStatus *status);
SONDEX_EXPORT void dll_cancel_subscription_to_begining_auto_probes(postbox_window window, EngineStatus *status);
SONDEX_EXPORT void dll_cancel_subscription_to_auto_probes_finished(postbox_window window, EngineStatus *status);

/* Schedule and worker. Addresses are zero-terminated and compared exactly;
 * addresses longer than 1023 bytes or holding a control character (bytes 1
 * to 31 and 127, U+0080 to U+009F in UTF-8) are refused with 506. */
SONDEX_EXPORT void dll_schedule_probe(const char *address, EngineStatus *status);
SONDEX_EXPORT void dll_cancel_probe(const char *address, EngineStatus *status);
SONDEX_EXPORT void dll_start_auto_probes(uint16_t rounds, uint16_t minutes, EngineStatus *status);
SONDEX_EXPORT void dll_halt_auto_probes(EngineStatus *status);
SONDEX_EXPORT void dll_manual_probe(EngineStatus *status);
/* buffer: 1024 bytes; never written past them. */
SONDEX_EXPORT void dll_get_current_URL(char *buffer, EngineStatus *status);

/* Probe mode: simulated or real (the default). */
SONDEX_EXPORT void dll_fake_probes(void);
SONDEX_EXPORT void dll_real_probes(void);

/* Iterators: initialise, then while dll_is_empty returns 0 read and step.
 * dll_is_empty and dll_count write the status only when they fail. */
SONDEX_EXPORT void dll_initialize_metric_iterator(uint16_t *kind, const char *address, EngineStatus *status);
SONDEX_EXPORT void dll_initialize_url_iterator(uint16_t *kind, EngineStatus *status);
SONDEX_EXPORT int32_t dll_is_empty(uint16_t *kind, EngineStatus *status);
SONDEX_EXPORT void dll_next(uint16_t *kind, EngineStatus *status);
SONDEX_EXPORT void dll_metric_of(uint16_t *kind, PingMetricView *view, EngineStatus *status);
/* buffer: 1024 bytes; never written past them. */
SONDEX_EXPORT void dll_url_of(uint16_t *kind, char *buffer, EngineStatus *status);
SONDEX_EXPORT uint16_t dll_count(uint16_t *kind, EngineStatus *status);

/* Files. */
SONDEX_EXPORT void dll_save_file(const char *file_name, EngineStatus *status);
SONDEX_EXPORT void dll_load_file(const char *file_name, EngineStatus *status);
SONDEX_EXPORT void dll_save_tab_delimited_file(const char *file_name, EngineStatus *status);

/* Records. dll_drop_records_before deletes every record of every site whose
 * time stamp (seconds since 1970-01-01 00:00:00 UTC, as the data file holds
 * it) is earlier than `time_stamp`, keeping the order of the others, and
 * returns how many it deleted. Sites stay, also when left without records.
 * Safe while a series runs: the worker's next record is not affected. For a
 * monitor that keeps only a window of history in a long-running series. */
SONDEX_EXPORT uint32_t dll_drop_records_before(int32_t time_stamp, EngineStatus *status);

/* Diagnostics. These block the calling thread until done. */
SONDEX_EXPORT void dll_ping_host(const char *host, PingResult *result, EngineStatus *status);
SONDEX_EXPORT void dll_initialize_route_iterator(uint16_t *kind, const char *host, uint16_t resolve_names,
                                                 EngineStatus *status);
SONDEX_EXPORT void dll_hop_description_of(uint16_t *kind, HopView *hop, EngineStatus *status);
/* Host texts of dll_ping_host and the route iterator are names, dotted
 * addresses or IPv6 addresses (also in square brackets, "[2001:db8::1]").
 * A host that has an IPv4 address is reached over IPv4; one that has only
 * IPv6 addresses, over IPv6, where hop address texts are IPv6 texts. */
/* buffer: 1024 bytes; receives the host's first IPv4 address in dotted
 * form, or its first IPv6 address when it has none, or "Not Identified". */
SONDEX_EXPORT void dll_ip_address_of(const char *host_name, char *buffer, EngineStatus *status);
/* buffer: 1024 bytes; receives the name of `address` (an IPv6 text is looked
 * up as IPv6, any other text as a dotted IPv4 address) or "Not Identified". */
SONDEX_EXPORT void dll_domain_name_of(const char *address, char *buffer, EngineStatus *status);

/* Address family. family 0 (the default) follows the rule above; 4 uses only
 * IPv4 addresses and 6 only IPv6 ones, for dll_ping_host, the route
 * iterator, dll_ip_address_of and the ping step of page probes (a host
 * without an address of that family is unknown, 602, or "Not Identified").
 * Any other value is refused with 506 "dll" "dll_prefer_address_family" and
 * changes nothing. Process-wide; survives dll_finalize; takes effect with
 * the next call or page probe. */
SONDEX_EXPORT void dll_prefer_address_family(uint16_t family, EngineStatus *status);

#ifdef __cplusplus
}
#endif

#endif /* SONDEX_H_ */
