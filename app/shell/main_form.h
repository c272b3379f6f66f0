// TMainForm: the program's main window.
//
// Hosts the ping and route page and the monitoring page in a notebook,
// starts the engine, subscribes its postbox window to the engine's ten events
// and handles them on the user-interface thread in posting order, keeps the
// status line, and remembers the open data file in the settings file.
//
// Thread safety: user-interface thread only. The engine's worker only posts
// to the window's postbox.
#ifndef QUORVEL_APP_SHELL_MAIN_FORM_H_
#define QUORVEL_APP_SHELL_MAIN_FORM_H_

#include <QMainWindow>
#include <QPixmap>
#include <cstdint>

#include "postbox.h"
#include "settings_file.h"

class QAction;
class QFrame;
class QLabel;
class QSocketNotifier;
class QTabWidget;
class StatusLine;
class TMonitoringForm;
class TRouteForm;

class TMainForm : public QMainWindow {
  Q_OBJECT

 public:
  // The engine's events, as the window subscribes them.
  enum Message : uint32_t {
    kDataUpdates = 1024,
    kResponseRecieved = 1025,
    kResolvingName = 1026,
    kConnecting = 1027,
    kRecievingResponses = 1028,
    kBeginingAProbe = 1029,
    kProbeFinished = 1030,
    kBeginingTraceRoute = 1031,
    kBeginingAutoProbes = 1032,
    kAutoProbesFinished = 1033,
  };

  // Builds the window and runs FormCreate, which initializes the engine and
  // reopens the data file remembered in `settings`.
  explicit TMainForm(const SettingsFile& settings, QWidget* parent = nullptr);
  // Runs FormDestroy: cancels the subscriptions and remembers the data file.
  ~TMainForm() override;

  TRouteForm* RoutePage() const { return route_page_; }
  TMonitoringForm* MonitoringPage() const { return monitoring_page_; }
  StatusLine* StatusBar() const { return status_line_; }
  postbox_window SubscribedWindow() const { return window_; }
  const QString& ActivityText() const { return activity_text_; }
  int ProbeCounter() const { return probe_counter_; }
  const QString& CurrentUrl() const { return current_url_; }

  // While held, engine messages wait in the postbox; releasing handles what
  // waits, in order. The pages hold them while an engine call runs. Holds
  // nest: each hold is released once, and the last release lets the
  // messages through.
  void HoldEngineMessages(bool hold);

  void DisplayHint(const QString& hint);

 signals:
  // After each engine message was handled.
  void EngineMessageHandled(quint32 message);

 protected:
  bool event(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private slots:
  void TabbedNotebook1Change(int index);
  void Exit1Click();
  void HelpTopics1Click();
  void About1Click();
  void TakeEngineMessages();

 private:
  void FormCreate();
  void FormDestroy();
  void BuildMenu();
  void DispatchEngineMessage(uint32_t message);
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
  postbox_window window_ = 0;
  QSocketNotifier* notifier_ = nullptr;
  int message_holds_ = 0;
  // A data update was taken and the monitoring page's view not yet
  // refreshed.
  bool refresh_pending_ = false;
  QString activity_text_;
  int probe_counter_ = 0;
  QString current_url_;
};

// Set while the main window exists.
extern TMainForm* MainForm;

#endif  // QUORVEL_APP_SHELL_MAIN_FORM_H_
