/*
 * Builds the main window: a two-tab notebook whose two page forms are created once and re-parented
 * into the frame of whichever tab is current, a three-panel status line, and a File/Help menu. The
 * constructor runs FormCreate, which selects real probes, initializes the engine, subscribes the
 * engine-events service only if that succeeded, connects its signals to the status line and the
 * monitoring page, and reopens the data file named in the settings. The destructor runs
 * FormDestroy, which cancels the subscriptions and writes the data file back only if it still
 * exists. Engine progress reaches the status line through SetActivityText and Progress, and
 * StatusLineDrawPanel paints the activity text with the bulb picture.
 */
#include "shell/main_form.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QMenuBar>
#include <QPainter>
#include <QStatusTipEvent>
#include <QTabWidget>
#include <QVBoxLayout>
#include <cstdio>

#include "binding/engine_binding.h"
#include "common/artwork.h"
#include "common/help_window.h"
#include "common/presenter.h"
#include "common/screen_place.h"
#include "monitor/monitoring_form.h"
#include "monitor/probe_schedule.h"
#include "route/route_form.h"
#include "services/engine_events.h"
#include "shell/about_box.h"
#include "shell/status_line.h"

// Set in the constructor; the destructor clears it only while it still points at this window, so a
// newer window's value is kept.
TMainForm* MainForm = nullptr;

namespace {

// Client size in pixels; the constructor adds the menu bar's height, so the notebook and status
// line share the 462 pixels.
constexpr int kClientWidth = 773;
constexpr int kClientHeight = 462;
// Section and key of the remembered data-file path; the tests write the same two strings directly
// into the settings file.
const QString kSettingsSection = QStringLiteral("Vantor Quorvel");
const QString kSettingsKey = QStringLiteral("data file");

// A borderless panel that fills its notebook page.
QFrame* AddPage(QTabWidget* notebook, const QString& caption, const QString& frame_name) {
  // The zero-margin layout makes the frame fill the tab page, and the returned frame is the parent
  // the page forms are docked into.
  auto* page = new QWidget(notebook);
  auto* frame = new QFrame(page);
  frame->setObjectName(frame_name);
  frame->setFrameShape(QFrame::NoFrame);
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(frame);
  notebook->addTab(page, caption);
  return frame;
}

}  // namespace

TMainForm::TMainForm(const SettingsFile& settings, QWidget* parent) : QMainWindow(parent), settings_(settings) {
  MainForm = this;
  setObjectName(QStringLiteral("MainForm"));
  setWindowTitle(QStringLiteral("Quorvel"));
  setWindowIcon(ProgramIcon());

  notebook_ = new QTabWidget(this);
  notebook_->setObjectName(QStringLiteral("TabbedNotebook1"));
  notebook_->setAccessibleName(QStringLiteral("Pages"));
  route_frame_ = AddPage(notebook_, QStringLiteral("Ping/Route"), QStringLiteral("RouteFrame"));
  monitor_frame_ = AddPage(notebook_, QStringLiteral("Monitor"), QStringLiteral("MonitorFrame"));
  setCentralWidget(notebook_);

  status_line_ = new StatusLine(this);
  status_line_->setObjectName(QStringLiteral("StatusLine"));
  // The panel index passed to the handler is ignored.
  status_line_->SetDrawHandler(
      [this](QPainter& painter, int, const QRect& rect) { StatusLineDrawPanel(painter, rect); });
  setStatusBar(status_line_);

  bulb_ = new QLabel(this);
  bulb_->setObjectName(QStringLiteral("imgBulb"));
  bulb_->setPixmap(BulbPicture());
  bulb_->setFixedSize(16, 16);
  // The label stays disabled and hidden; it only holds the pixmap that StatusLineDrawPanel copies
  // onto the status line.
  bulb_->setEnabled(false);
  bulb_->hide();

  // Must exist before FormCreate, which subscribes it and connects its signals.
  events_ = new EngineEvents(this);

  BuildMenu();
  // BuildMenu has to run first, because the menu bar's height is part of the size; a fixed size
  // also makes minimum and maximum equal.
  setFixedSize(kClientWidth, kClientHeight + menuBar()->sizeHint().height());
  CentreOnScreen(this);

  FormCreate();
  // Connected after FormCreate, so the first docking of the route page at (3, 3) is FormCreate's
  // own, not this handler's inset geometry.
  connect(notebook_, &QTabWidget::currentChanged, this, &TMainForm::TabbedNotebook1Change);
}

TMainForm::~TMainForm() {
  FormDestroy();
  if (MainForm == this) MainForm = nullptr;
}

void TMainForm::BuildMenu() {
  QMenuBar* menu = menuBar();
  menu->setObjectName(QStringLiteral("MainMenu1"));
  QMenu* file = menu->addMenu(QStringLiteral("&File"));
  file->setObjectName(QStringLiteral("File1"));
  QAction* exit = file->addAction(QStringLiteral("E&xit"), this, &TMainForm::Exit1Click);
  exit->setObjectName(QStringLiteral("Exit1"));

  QMenu* help = menu->addMenu(QStringLiteral("&Help"));
  help->setObjectName(QStringLiteral("Help1"));
  QAction* topics = help->addAction(QStringLiteral("&Help Topics"), this, &TMainForm::HelpTopics1Click);
  topics->setObjectName(QStringLiteral("HelpTopics1"));
  help->addSeparator()->setObjectName(QStringLiteral("N1"));
  QAction* about = help->addAction(QStringLiteral("&About..."), this, &TMainForm::About1Click);
  about->setObjectName(QStringLiteral("About1"));
}

void TMainForm::FormCreate() {
  activity_text_.clear();
  // Both pages start as hidden children of the window; only the route page is docked now, and the
  // monitoring page is docked on the first switch to tab 1.
  route_page_ = new TRouteForm(this);
  monitoring_page_ = new TMonitoringForm(this);
  route_page_->hide();
  monitoring_page_->hide();
  notebook_->setCurrentIndex(0);
  route_page_->setParent(route_frame_);
  route_page_->move(3, 3);
  route_page_->show();

  // main() switches to simulated probes after this when --simulated is given.
  engine::real_probes();
  status_line_->SetPanelText(1, QString());
  // "Idle" is the starting value of the token SetActivityText toggles between "Idle" and "Busy".
  status_line_->SetPanelText(2, QStringLiteral("Idle"));

  TError error;
  error.Clear();
  // The one error object carries the outcome of initialize, or of Subscribe if initialize
  // succeeded, to the single Report below; the signals are connected either way.
  engine::initialize(error);
  if (error.IsOk()) events_->Subscribe(error);
  ConnectEngineEvents();

  const QString data_file = settings_.Read(kSettingsSection, kSettingsKey, QString());
  // Only an existing regular file is reopened, so a missing path or a folder opens nothing and
  // reports nothing.
  if (!data_file.isEmpty() && QFileInfo(data_file).isFile()) monitoring_page_->OpenDataFile(data_file);
  error.Report();
}

void TMainForm::FormDestroy() {
  TError error;
  // Cancellation errors wait for the Report at the end, after the settings write.
  events_->CancelSubscriptions(error);
  const QString data_file = monitoring_page_->GetDataStoreName();
  // A store name that no longer exists as a file leaves the settings untouched; a failed write
  // goes to standard error, not to a dialog.
  if (!data_file.isEmpty() && QFileInfo(data_file).isFile()) {
    QString problem;
    if (!settings_.Write(kSettingsSection, kSettingsKey, data_file, &problem))
      std::fprintf(stderr, "quorvel: cannot remember the data file in %s: %s\n", qPrintable(settings_.path()),
                   qPrintable(problem));
  }
  error.Report();
}

void TMainForm::TabbedNotebook1Change(int index) {
  route_page_->hide();
  monitoring_page_->hide();
  QWidget* page = nullptr;
  QFrame* frame = nullptr;
  // Index 1 docks the monitoring page and index 0 the route page; any other index leaves both
  // pages hidden.
  if (index == 1) {
    page = monitoring_page_;
    frame = monitor_frame_;
  } else if (index == 0) {
    page = route_page_;
    frame = route_frame_;
  } else {
    return;
  }
  page->setParent(frame);
  // The page is inset 4 pixels on every side: a frame 765 wide gives a page 757 wide.
  page->setGeometry(4, 4, frame->width() - 8, frame->height() - 8);
  page->show();
}

bool TMainForm::event(QEvent* event) {
  // Status tips from the pages propagate up to the window; returning true keeps QMainWindow's own
  // handling from running, so hints appear only in panel 0.
  if (event->type() == QEvent::StatusTip) {
    DisplayHint(static_cast<QStatusTipEvent*>(event)->tip());
    return true;
  }
  return QMainWindow::event(event);
}

void TMainForm::closeEvent(QCloseEvent* event) {
  // Quitting the event loop lets main() go on to program.End().
  event->accept();
  QCoreApplication::quit();
}

void TMainForm::DisplayHint(const QString& hint) { status_line_->SetPanelText(0, hint); }

void TMainForm::Exit1Click() { QCoreApplication::quit(); }

void TMainForm::HelpTopics1Click() { ShowHelpContents(); }

void TMainForm::About1Click() {
  // With no AboutBox the action does nothing.
  if (AboutBox != nullptr) Presenter::Current().RunModal(*AboutBox);
}

QString TMainForm::Progress(const QString& suffix) const {
  // Without a schedule the total reads 0; with counter 2, 10 iterations and suffix " Waiting" the
  // result is "Test 2/10 Waiting".
  const int rounds = ProbeSchedule != nullptr ? ProbeSchedule->Iterations() : 0;
  return QStringLiteral("Test %1/%2%3").arg(probe_counter_).arg(rounds).arg(suffix);
}

void TMainForm::SetActivityText(const QString& text) {
  activity_text_ = text;
  // The panel's own text is never shown; a new value forces its repaint
  // even when the activity text itself did not change.
  const QString token =
      status_line_->PanelText(2) == QLatin1String("Idle") ? QStringLiteral("Busy") : QStringLiteral("Idle");
  status_line_->SetPanelText(2, token);
  status_line_->SetDrawnText(text);
}

void TMainForm::ConnectEngineEvents() {
  // current_url_ holds whatever TraceRouteBegun last stored, so before the first trace route these
  // texts end in an empty address.
  connect(events_, &EngineEvents::ResolvingName, this,
          [this] { SetActivityText(QStringLiteral("    Resolving ") + current_url_); });
  connect(events_, &EngineEvents::Connecting, this,
          [this] { SetActivityText(QStringLiteral("    Connecting to ") + current_url_); });
  connect(events_, &EngineEvents::RecievingResponses, this,
          [this] { SetActivityText(QStringLiteral("    Recieving Response from ") + current_url_); });
  connect(events_, &EngineEvents::ProbeBegun, this, [this] {
    status_line_->SetPanelText(1, Progress(QStringLiteral(" Busy")));
    SetActivityText(QStringLiteral("Begining Probes"));
  });
  connect(events_, &EngineEvents::ProbeFinished, this, [this] {
    // Counted before the text, so the first round's end reads "Test 2/10 Waiting".
    ++probe_counter_;
    status_line_->SetPanelText(1, Progress(QStringLiteral(" Waiting")));
    SetActivityText(QString());
  });
  connect(events_, &EngineEvents::TraceRouteBegun, this, &TMainForm::TraceRouteBegun);
  // Both slots run in connection order: the activity text is set before the data buttons are
  // disabled.
  connect(events_, &EngineEvents::TraceRouteBegun, monitoring_page_, &TMonitoringForm::DisableDataButtons);
  connect(events_, &EngineEvents::SeriesBegun, this, [this] {
    // Every series restarts the count at 1 and shows it with no suffix, as "Test 1/10".
    probe_counter_ = 1;
    status_line_->SetPanelText(1, Progress(QString()));
  });
  connect(events_, &EngineEvents::SeriesBegun, monitoring_page_, &TMonitoringForm::SetRunningArrangement);
  connect(events_, &EngineEvents::SeriesFinished, this, [this] { status_line_->SetPanelText(1, QString()); });
  connect(events_, &EngineEvents::SeriesFinished, monitoring_page_, &TMonitoringForm::SetIdleArrangement);
  connect(events_, &EngineEvents::DataChanged, monitoring_page_, &TMonitoringForm::RefreshView);
}

void TMainForm::TraceRouteBegun() {
  TError error;
  // The returned URL is used even on failure, and the error is reported on every trace route.
  current_url_ = engine::get_current_URL(error);
  error.Report();
  SetActivityText(QStringLiteral("Pinging site ") + current_url_);
}

void TMainForm::StatusLineDrawPanel(QPainter& painter, const QRect& rect) {
  // An empty activity text paints nothing, which is what hides the bulb between probes; otherwise
  // the bulb sits at the panel's left edge and the text starts 14 pixels to its right, both 2
  // pixels down.
  if (activity_text_.isEmpty()) return;
  painter.drawPixmap(rect.left(), rect.top() + 2, bulb_->pixmap(Qt::ReturnByValue));
  painter.setFont(status_line_->font());
  painter.drawText(QRect(rect.left() + 14, rect.top() + 2, rect.width() - 14, rect.height() - 2),
                   Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, activity_text_);
}
