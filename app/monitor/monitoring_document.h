// MonitoringDocument: what the monitoring page shows, apart from its
// controls: the engine's list of monitored sites as the page mirrors it, the
// records of the site on show and the name of the data file.
//
// The engine owns the sites and the records; the document reads them back
// through the engine's iterators and makes the engine calls that change
// them. The page's table and its chart both show the one SiteRecords held
// here, so a refresh reads the engine once for both, and only the records
// added since the last read.
//
// Thread safety: user-interface thread only.
#ifndef QUORVEL_APP_MONITOR_MONITORING_DOCUMENT_H_
#define QUORVEL_APP_MONITOR_MONITORING_DOCUMENT_H_

#include <QString>
#include <QStringList>
#include <cstddef>

#include "binding/client_ports.h"
#include "binding/t_error.h"
#include "client/site_records.h"

class MonitoringDocument {
 public:
  const QStringList& Sites() const { return sites_; }
  const client::SiteRecords& Records() const { return records_; }
  // The data file last opened or saved; empty when there is none.
  const QString& DataFileName() const { return data_file_; }
  void ForgetDataFile() { data_file_.clear(); }

  // Loads `path` into the engine and reads its sites. On success the file
  // becomes the document's; on a failure there is no data-file name.
  void Open(const QString& path, TError& error);
  // Saves the engine's data to `path`, which becomes the document's on
  // success.
  void Save(const QString& path, TError& error);
  void Export(const QString& path, TError& error) const;
  // Empties the engine: no site, no record, no data file.
  void New(TError& error);
  // Adds `url` to the engine's sites and to the list.
  void AddSite(const QString& url, TError& error);
  // Takes `url` off the engine's sites; off the list too, unless the engine
  // refused.
  void RemoveSite(const QString& url, TError& error);

  // Reads every record of `site` afresh.
  void Show(const QString& site) { records_.Load(port_, site.toStdString()); }
  // Reads the records added to the site on show since the last read; the
  // index of the first new one (see client::SiteRecords::Update).
  size_t Refresh() { return records_.Update(port_); }

 private:
  QStringList sites_;
  BindingMetricPort port_;
  client::SiteRecords records_;
  QString data_file_;
};

#endif  // QUORVEL_APP_MONITOR_MONITORING_DOCUMENT_H_
