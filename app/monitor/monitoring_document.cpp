#include "monitor/monitoring_document.h"

#include "binding/engine_binding.h"

void MonitoringDocument::Open(const QString& path, TError& error) {
  engine::load_file(path, error);
  if (!error.IsOk()) {
    data_file_.clear();
    return;
  }
  data_file_ = path;
  sites_.clear();
  uint16_t kind = 0;
  engine::initialize_url_iterator(&kind, error);
  while (error.IsOk() && !engine::is_empty(&kind, error)) {
    const QString url = engine::url_of(&kind, error);
    if (!error.IsOk()) break;
    sites_.append(url);
    engine::next(&kind, error);
  }
}

void MonitoringDocument::Save(const QString& path, TError& error) {
  engine::save_file(path, error);
  if (error.IsOk()) data_file_ = path;
}

void MonitoringDocument::Export(const QString& path, TError& error) const {
  engine::save_tab_delimited_file(path, error);
}

void MonitoringDocument::New(TError& error) {
  engine::finalize(error);
  engine::initialize(error);
  sites_.clear();
  data_file_.clear();
}

void MonitoringDocument::AddSite(const QString& url, TError& error) {
  engine::schedule_probe(url, error);
  if (error.IsOk()) sites_.append(url);
}

void MonitoringDocument::RemoveSite(const QString& url, TError& error) {
  engine::cancel_probe(url, error);
  if (error.IsOk()) sites_.removeOne(url);
}
