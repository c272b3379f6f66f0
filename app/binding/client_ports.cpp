#include "binding/client_ports.h"

#include "binding/engine_binding.h"

bool BindingMetricPort::StartMetrics(const std::string& site) {
  error_.Clear();
  engine::initialize_metric_iterator(&kind_, QString::fromStdString(site), error_);
  return error_.IsOk();
}

bool BindingMetricPort::AtEnd(bool* at_end) {
  *at_end = engine::is_empty(&kind_, error_);
  return error_.IsOk();
}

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
