/*
 * Puts the client layer's metric, site and event ports on top of the engine binding. Each port
 * keeps its own TError, and the two iterator ports also keep the 16-bit `kind_` cursor that the
 * engine fills at start and reads on every later call. A reading loop goes Start, then AtEnd, then
 * Read and Next, until AtEnd reports true. Every method returns whether the engine call it made
 * succeeded and leaves the full status in `error_`.
 */
#include "binding/client_ports.h"

#include "binding/engine_binding.h"

// The engine writes the iterator's kind into `kind_`, and AtEnd, ReadMetric and NextMetric pass
// that same variable back, so StartMetrics must come first.
bool BindingMetricPort::StartMetrics(const std::string& site) {
  error_.Clear();
  engine::initialize_metric_iterator(&kind_, QString::fromStdString(site), error_);
  return error_.IsOk();
}

// `*at_end` is written with the engine's answer even when the call fails; the return value tells
// the caller whether to trust it.
bool BindingMetricPort::AtEnd(bool* at_end) {
  *at_end = engine::is_empty(&kind_, error_);
  return error_.IsOk();
}

// The lambda fills the view through the engine and tells ReadMetricView whether that call
// succeeded; its status also stays in `error_`.
bool BindingMetricPort::ReadMetric(client::MetricRecord* record) {
  return client::ReadMetricView<PingMetricView>(record, [this](PingMetricView* view) {
    engine::metric_of(&kind_, view, error_);
    return error_.IsOk();
  });
}

bool BindingMetricPort::NextMetric() {
  engine::next(&kind_, error_);
  return error_.IsOk();
}

// A local TError keeps a failed count from replacing the status of the last real iterator call. A
// failure or an empty iterator gives 0, and the engine's 16-bit count never widens to a negative
// value.
size_t BindingMetricPort::CountGuess() {
  TError error;
  const int count = engine::count(&kind_, error);
  return error.IsOk() && count > 0 ? static_cast<size_t>(count) : 0;
}

bool BindingSitePort::StartSites() {
  error_.Clear();
  engine::initialize_url_iterator(&kind_, error_);
  return error_.IsOk();
}

bool BindingSitePort::AtEnd(bool* at_end) {
  *at_end = engine::is_empty(&kind_, error_);
  return error_.IsOk();
}

// On failure `*url` is left as it was; on success the decoded text goes back to UTF-8 bytes.
bool BindingSitePort::ReadSite(std::string* url) {
  const QString text = engine::url_of(&kind_, error_);
  if (!error_.IsOk()) return false;
  *url = text.toStdString();
  return true;
}

bool BindingSitePort::NextSite() {
  engine::next(&kind_, error_);
  return error_.IsOk();
}

// The event value itself is passed as the message number, so the window receives each event under
// its own enum value. Each case calls the engine function of the same name.
bool BindingEventPort::Subscribe(postbox_window window, client::EngineEvent event) {
  using namespace client;
  switch (event) {
    case kDataUpdates:
      engine::subscribe_to_data_updates(window, event, error_);
      break;
    case kResponseRecieved:
      engine::subscribe_to_response_recieved(window, event, error_);
      break;
    case kResolvingName:
      engine::subscribe_to_resolving_name(window, event, error_);
      break;
    case kConnecting:
      engine::subscribe_to_connecting(window, event, error_);
      break;
    case kRecievingResponses:
      engine::subscribe_to_recieving_responses(window, event, error_);
      break;
    case kBeginingAProbe:
      engine::subscribe_to_begining_a_probe(window, event, error_);
      break;
    case kProbeFinished:
      engine::subscribe_to_probe_finished(window, event, error_);
      break;
    case kBeginingTraceRoute:
      engine::subscribe_to_begining_trace_route(window, event, error_);
      break;
    case kBeginingAutoProbes:
      engine::subscribe_to_begining_auto_probes(window, event, error_);
      break;
    case kAutoProbesFinished:
      engine::subscribe_to_auto_probes_finished(window, event, error_);
      break;
  }
  return error_.IsOk();
}

// The last two events return false before any engine call, so `error_` keeps the outcome of the
// previous call.
bool BindingEventPort::Cancel(postbox_window window, client::EngineEvent event) {
  using namespace client;
  switch (event) {
    case kDataUpdates:
      engine::cancel_subscription_to_data_updates(window, error_);
      break;
    case kResponseRecieved:
      engine::cancel_subscription_to_response_recieved(window, error_);
      break;
    case kResolvingName:
      engine::cancel_subscription_to_resolving_name(window, error_);
      break;
    case kConnecting:
      engine::cancel_subscription_to_connecting(window, error_);
      break;
    case kRecievingResponses:
      engine::cancel_subscription_to_recieving_responses(window, error_);
      break;
    case kBeginingAProbe:
      engine::cancel_subscription_to_begining_a_probe(window, error_);
      break;
    case kProbeFinished:
      engine::cancel_subscription_to_probe_finished(window, error_);
      break;
    case kBeginingTraceRoute:
      engine::cancel_subscription_to_begining_trace_route(window, error_);
      break;
    case kBeginingAutoProbes:
    // No cancel function exists in the binding for these two events.
    case kAutoProbesFinished:
      return false;
  }
  return error_.IsOk();
}
