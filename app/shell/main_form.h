// TMainForm: the program's main window.
//
// Hosts the ping and route page and the monitoring page in a notebook,
// starts the engine, subscribes the engine-events service and connects its
// signals to the pages and the status line, and remembers the open data file
// in the settings file.
//
// Thread safety: user-interface thread only. The engine's worker only posts
// to the window's postbox.
#ifndef QUORVEL_APP_SHELL_MAIN_FORM_H_
#define QUORVEL_APP_SHELL_MAIN_FORM_H_

#include <QMainWindow>
#include <QPixmap>

#include "shell/settings_file.h"

class EngineEvents;
class QAction;
class QFrame;
class QLabel;
class QTabWidget;
class StatusLine;
class TMonitoringForm;
class TRouteForm;

class TMainForm : public QMainWindow {
  Q_OBJECT

 public:
  // Builds the window and runs FormCreate, which initializes the engine and
  // reopens the data file remembered in `settings`.
  explicit TMainForm(const SettingsFile& settings, QWidget* parent = nullptr);
  // Runs FormDestroy: cancels the subscriptions and remembers the data file.
  ~TMainForm() override;

  TRouteForm* RoutePage() const { return route_page_; }
  TMonitoringForm* MonitoringPage() const { return monitoring_page_; }
  StatusLine* StatusBar() const { return status_line_; }
  EngineEvents* Events() const { return events_; }
  const QString& ActivityText() const { return activity_text_; }
  int ProbeCounter() const { return probe_counter_; }
  const QString& CurrentUrl() const { return current_url_; }

  void DisplayHint(const QString& hint);

 protected:
  bool event(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private slots:
  void TabbedNotebook1Change(int index);
  void Exit1Click();
  void HelpTopics1Click();
  void About1Click();

 private:
  void FormCreate();
  void FormDestroy();
  void BuildMenu();
  void ConnectEngineEvents();
  void TraceRouteBegun();
  void StatusLineDrawPanel(QPainter& painter, const QRect& rect);
  void SetActivityText(const QString& text);
  QString Progress(const QString& suffix) const;

  SettingsFile settings_;
  QTabWidget* notebook_;
  QFrame* route_frame_;
  QFrame* monitor_frame_;
  StatusLine* status_line_;
  QLabel* bulb_;
  TRouteForm* route_page_ = nullptr;
  TMonitoringForm* monitoring_page_ = nullptr;
  EngineEvents* events_;
  QString activity_text_;
  int probe_counter_ = 0;
  QString current_url_;
};

// Set while the main window exists.
extern TMainForm* MainForm;

#endif  // QUORVEL_APP_SHELL_MAIN_FORM_H_
