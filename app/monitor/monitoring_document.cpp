/*
 * Turns the page's document operations into engine calls, keeping the mirrored site list and the
 * data-file name in step with the outcome. A site is added or removed, and a name taken, only
 * after the engine reports success; a failed Open forgets the name, and New clears both whatever
 * the engine reports.
 */
#include "monitor/monitoring_document.h"

#include "binding/client_ports.h"
#include "binding/engine_binding.h"

void MonitoringDocument::Open(const QString& path, TError& error) {
  engine::load_file(path, error);
  if (!error.IsOk()) {
    data_file_.clear();
    return;
  }
  data_file_ = path;
  sites_.clear();
  BindingSitePort port;
  // Sites are read through a port whose error is copied out afterwards; a read that fails still
  // leaves the file as the document's, with the sites read so far.
  for (const std::string& url : client::ReadSites(port)) sites_.append(QString::fromStdString(url));
  error = port.Error();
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
