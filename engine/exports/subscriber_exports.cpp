// The twenty subscription exports: a subscribe and a cancel for each event.
#include "core/status.h"
#include "core/subscriber.h"
#include "sondex.h"

namespace {

// Every subscribe export reports failures under the operation name "subscribe", whatever its
// event.
void subscribe_export(sondex::Event event, postbox_window window, uint32_t message, EngineStatus *out) {
  sondex::call_frame(out, "subscribe",
                     [&](sondex::CStatus &status) { sondex::subscriber().subscribe(event, window, message, status); });
}

// cancel takes the window before the event, the reverse of subscribe's order.
void cancel_export(sondex::Event event, postbox_window window, EngineStatus *out) {
  sondex::call_frame(out, "cancel",
                     [&](sondex::CStatus &status) { sondex::subscriber().cancel(window, event, status); });
}

}  // namespace

// Defines dll_subscribe_to_<event> and dll_cancel_subscription_to_<event> for one token, which
// must also name a sondex::Event enumerator, so export names keep the enumerators' spelling, as in
// recieving_responses.
#define SONDEX_EVENT_EXPORTS(event)                                                                      \
  extern "C" void dll_subscribe_to_##event(postbox_window window, uint32_t message, EngineStatus *out) { \
    subscribe_export(sondex::Event::event, window, message, out);                                        \
  }                                                                                                      \
  extern "C" void dll_cancel_subscription_to_##event(postbox_window window, EngineStatus *out) {         \
    cancel_export(sondex::Event::event, window, out);                                                    \
  }

// Ten events give the twenty exports; a new event needs both an enumerator and a line here.
SONDEX_EVENT_EXPORTS(data_updates)
SONDEX_EVENT_EXPORTS(resolving_name)
SONDEX_EVENT_EXPORTS(connecting)
SONDEX_EVENT_EXPORTS(recieving_responses)
SONDEX_EVENT_EXPORTS(response_recieved)
SONDEX_EVENT_EXPORTS(begining_a_probe)
SONDEX_EVENT_EXPORTS(probe_finished)
SONDEX_EVENT_EXPORTS(begining_trace_route)
SONDEX_EVENT_EXPORTS(begining_auto_probes)
SONDEX_EVENT_EXPORTS(auto_probes_finished)
