// TMonitoringForm: the page behind the "Monitor" tab. It mirrors the engine's
// list of monitored sites, starts and stops monitoring series, opens, saves
// and exports data files, and shows the selected site's records as a table
// or a chart.
//
// Thread safety: user-interface thread only.
#ifndef QUORVEL_APP_MONITOR_MONITORING_FORM_H_
#define QUORVEL_APP_MONITOR_MONITORING_FORM_H_

#include <QWidget>

class TMonitoringForm : public QWidget {
  Q_OBJECT

 public:
  explicit TMonitoringForm(QWidget* parent = nullptr);

  // Loads `path` into the engine and mirrors it; a failure is reported.
  void OpenDataFile(const QString& path);
  // The data file last opened or saved; empty when there is none.
  QString GetDataStoreName() const { return data_store_name_; }

  // Shows the selected site's table or chart.
  void RefreshView();
  // The button arrangements that the engine's events switch.
  void SetRunningArrangement();
  void SetIdleArrangement();
  // Disables the buttons that change the site list or the data.
  void DisableDataButtons();

 private:
  QString data_store_name_;
};

#endif  // QUORVEL_APP_MONITOR_MONITORING_FORM_H_
