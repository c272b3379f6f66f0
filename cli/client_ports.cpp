/*
 * Implements the three iterator ports by passing kind_, the engine iterator filled by each Start
 * call, back to the engine for every later call. All those calls reuse the cursor's one
 * EngineCall, so after a failed call its status stays there for check() to report.
 */
#include "client_ports.h"

namespace quorvel_cli {

bool IteratorCursor::is_empty(bool *at_end) {
  *at_end = dll_is_empty(&kind_, call_.status()) != 0;
  // at_end is written even when the call fails, so callers read it only after a true return.
  return call_.ok();
}

bool IteratorCursor::step() {
  dll_next(&kind_, call_.status());
  return call_.ok();
}

bool CliMetricPort::StartMetrics(const std::string &site) {
  dll_initialize_metric_iterator(&kind_, site.c_str(), call_.status());
  // Set on every start, so a later start that succeeds clears an earlier start failure.
  start_failed_ = !call_.ok();
  return call_.ok();
}

bool CliMetricPort::ReadMetric(client::MetricRecord *record) {
  return client::ReadMetricView<PingMetricView>(record, [this](PingMetricView *view) {
    dll_metric_of(&kind_, view, call_.status());
    return call_.ok();
  });
}

size_t CliMetricPort::CountGuess() {
  // A failed count is only a guess that fails: the walk that follows reports.
  EngineCall call;
  // Uses its own EngineCall so a failed count leaves call_, the status that check() reports,
  // untouched; the caller then sees 0.
  const uint16_t count = dll_count(&kind_, call.status());
  return call.ok() ? count : 0;
}

bool CliSitePort::StartSites() {
  dll_initialize_url_iterator(&kind_, call_.status());
  return call_.ok();
}

bool CliSitePort::ReadSite(std::string *url) {
  char text[1024];
  dll_url_of(&kind_, text, call_.status());
  if (!call_.ok()) return false;
  *url = text;
  return true;
}

bool CliRoutePort::StartRoute(const std::string &host, bool resolve_names) {
  dll_initialize_route_iterator(&kind_, host.c_str(), resolve_names ? 1 : 0, call_.status());
  return call_.ok();
}

bool CliRoutePort::ReadHop(client::Hop *hop) {
  return client::ReadHopView<HopView>(hop, [this](HopView *view) {
    dll_hop_description_of(&kind_, view, call_.status());
    return call_.ok();
  });
}

}  // namespace quorvel_cli
