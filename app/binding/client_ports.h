// BindingMetricPort, BindingSitePort and BindingEventPort: the client layer's
// ports over the binding, so the program's record and site reading and its
// subscriptions go through the same TError frame as every other engine call.
// The status of the last call is kept in Error(), not reported: an unknown
// site is an ordinary answer.
//
// Thread safety: one thread at a time, as the engine's iterator cursors.
#ifndef QUORVEL_APP_BINDING_CLIENT_PORTS_H_
#define QUORVEL_APP_BINDING_CLIENT_PORTS_H_

#include <cstdint>

#include "binding/t_error.h"
#include "client/engine_port.h"
#include "client/event_window.h"

class BindingMetricPort : public client::MetricPort {
 public:
  const TError& Error() const { return error_; }

  bool StartMetrics(const std::string& site) override;
  bool AtEnd(bool* at_end) override;
  bool ReadMetric(client::MetricRecord* record) override;
  bool NextMetric() override;
  size_t CountGuess() override;

 private:
  TError error_;
  uint16_t kind_ = 0;
};

class BindingSitePort : public client::SitePort {
 public:
  const TError& Error() const { return error_; }

  bool StartSites() override;
  bool AtEnd(bool* at_end) override;
  bool ReadSite(std::string* url) override;
  bool NextSite() override;

 private:
  TError error_;
  uint16_t kind_ = 0;
};

// Error() holds the outcome of the last call, as the program reports it.
class BindingEventPort : public client::EventPort {
 public:
  TError& Error() { return error_; }

  bool Subscribe(postbox_window window, client::EngineEvent event) override;
  // The binding cancels only the eight events before kBeginingAutoProbes:
  // the program never cancels the last two, so it does not import their
  // cancel functions. Cancel of either of them fails without a call.
  bool Cancel(postbox_window window, client::EngineEvent event) override;

 private:
  TError error_;
};

#endif  // QUORVEL_APP_BINDING_CLIENT_PORTS_H_
