#include "main_form.h"

#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QMenuBar>
#include <QPainter>
#include <QSocketNotifier>
#include <QStatusTipEvent>
#include <QTabWidget>
#include <QVBoxLayout>
#include <cstdio>

#include "about_box.h"
#include "artwork.h"
#include "engine_binding.h"
#include "help_window.h"
#include "monitoring_form.h"
#include "presenter.h"
#include "probe_schedule.h"
#include "route_form.h"
#include "screen_place.h"
#include "status_line.h"

TMainForm* MainForm = nullptr;

namespace {

constexpr int kClientWidth = 773;
constexpr int kClientHeight = 462;
constexpr qint64 kMessageSliceMs = 20;
const QString kSettingsSection = QStringLiteral("Vantor Quorvel");
const QString kSettingsKey = QStringLiteral("data file");

// A borderless panel that fills its notebook page.
QFrame* AddPage(QTabWidget* notebook, const QString& caption, const QString& frame_name) {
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

TMainForm::TMainForm(const SettingsFile& settings, QWidget* parent)
    : QMainWindow(parent), settings_(settings) {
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
  status_line_->SetDrawHandler(
      [this](QPainter& painter, int, const QRect& rect) { StatusLineDrawPanel(painter, rect); });
  setStatusBar(status_line_);

  bulb_ = new QLabel(this);
  bulb_->setObjectName(QStringLiteral("imgBulb"));
  bulb_->setPixmap(BulbPicture());
  bulb_->setFixedSize(16, 16);
  bulb_->setEnabled(false);
  bulb_->hide();

  BuildMenu();
  setFixedSize(kClientWidth, kClientHeight + menuBar()->sizeHint().height());
  CentreOnScreen(this);

  FormCreate();
  connect(notebook_, &QTabWidget::currentChanged, this, &TMainForm::TabbedNotebook1Change);
}

TMainForm::~TMainForm() {
  FormDestroy();
  if (window_ != 0) postbox_close(window_);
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
  route_page_ = new TRouteForm(this);
  monitoring_page_ = new TMonitoringForm(this);
  route_page_->hide();
  monitoring_page_->hide();
  notebook_->setCurrentIndex(0);
  route_page_->setParent(route_frame_);
  route_page_->move(3, 3);
  route_page_->show();

  engine::real_probes();
  status_line_->SetPanelText(1, QString());
  status_line_->SetPanelText(2, QStringLiteral("Idle"));

  TError error;
  error.Clear();
  engine::initialize(error);
  window_ = postbox_open();
  if (error.IsOk()) {
    engine::subscribe_to_data_updates(window_, kDataUpdates, error);
    engine::subscribe_to_response_recieved(window_, kResponseRecieved, error);
    engine::subscribe_to_resolving_name(window_, kResolvingName, error);
    engine::subscribe_to_connecting(window_, kConnecting, error);
    engine::subscribe_to_recieving_responses(window_, kRecievingResponses, error);
    engine::subscribe_to_begining_a_probe(window_, kBeginingAProbe, error);
    engine::subscribe_to_probe_finished(window_, kProbeFinished, error);
    engine::subscribe_to_begining_trace_route(window_, kBeginingTraceRoute, error);
    engine::subscribe_to_begining_auto_probes(window_, kBeginingAutoProbes, error);
    engine::subscribe_to_auto_probes_finished(window_, kAutoProbesFinished, error);
  }
  if (window_ != 0) {
    notifier_ = new QSocketNotifier(postbox_fd(window_), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &TMainForm::TakeEngineMessages);
  }

  const QString data_file = settings_.Read(kSettingsSection, kSettingsKey, QString());
  if (!data_file.isEmpty() && QFileInfo(data_file).isFile()) monitoring_page_->OpenDataFile(data_file);
  error.Report();
}

void TMainForm::FormDestroy() {
  TError error;
  engine::cancel_subscription_to_data_updates(window_, error);
  engine::cancel_subscription_to_response_recieved(window_, error);
  engine::cancel_subscription_to_resolving_name(window_, error);
  engine::cancel_subscription_to_connecting(window_, error);
  engine::cancel_subscription_to_recieving_responses(window_, error);
  engine::cancel_subscription_to_begining_a_probe(window_, error);
  engine::cancel_subscription_to_probe_finished(window_, error);
  engine::cancel_subscription_to_begining_trace_route(window_, error);

  const QString data_file = monitoring_page_->GetDataStoreName();
  if (!data_file.isEmpty() && QFileInfo(data_file).isFile()) {
    QString problem;
    if (!settings_.Write(kSettingsSection, kSettingsKey, data_file, &problem))
      std::fprintf(stderr, "quorvel: cannot remember the data file in %s: %s\n",
                   qPrintable(settings_.path()), qPrintable(problem));
  }
  error.Report();
}

void TMainForm::TabbedNotebook1Change(int index) {
  route_page_->hide();
  monitoring_page_->hide();
  QWidget* page = nullptr;
  QFrame* frame = nullptr;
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
  page->setGeometry(4, 4, frame->width() - 8, frame->height() - 8);
  page->show();
}

bool TMainForm::event(QEvent* event) {
  if (event->type() == QEvent::StatusTip) {
    DisplayHint(static_cast<QStatusTipEvent*>(event)->tip());
    return true;
  }
  return QMainWindow::event(event);
}

void TMainForm::closeEvent(QCloseEvent* event) {
  event->accept();
  QCoreApplication::quit();
}

void TMainForm::DisplayHint(const QString& hint) { status_line_->SetPanelText(0, hint); }

void TMainForm::Exit1Click() { QCoreApplication::quit(); }

void TMainForm::HelpTopics1Click() { ShowHelpContents(); }

void TMainForm::About1Click() {
  if (AboutBox != nullptr) Presenter::Current().RunModal(*AboutBox);
}

void TMainForm::HoldEngineMessages(bool hold) {
  if (hold) {
    ++message_holds_;
  } else if (message_holds_ > 0) {
    --message_holds_;
  }
  if (notifier_ != nullptr) notifier_->setEnabled(message_holds_ == 0);
  if (message_holds_ == 0) TakeEngineMessages();
}

void TMainForm::TakeEngineMessages() {
  // A short slice at a time, so that painting and the user's input get their
  // turn while the engine posts faster than the handlers keep up; the
  // notifier calls again while messages wait.
  QElapsedTimer slice;
  slice.start();
  uint32_t message = 0;
  while (message_holds_ == 0 && slice.elapsed() < kMessageSliceMs &&
         postbox_take(window_, &message, nullptr, nullptr) == 1)
    DispatchEngineMessage(message);
  // One refresh shows every data update taken in the slice.
  if (refresh_pending_) {
    refresh_pending_ = false;
    monitoring_page_->RefreshView();
  }
}

QString TMainForm::Progress(const QString& suffix) const {
  const int rounds = ProbeSchedule != nullptr ? ProbeSchedule->Iterations() : 0;
  return QStringLiteral("Test %1/%2%3").arg(probe_counter_).arg(rounds).arg(suffix);
}

void TMainForm::SetActivityText(const QString& text) {
  activity_text_ = text;
  // The panel's own text is never shown; a new value forces its repaint
  // even when the activity text itself did not change.
  const QString token = status_line_->PanelText(2) == QLatin1String("Idle") ? QStringLiteral("Busy")
                                                                              : QStringLiteral("Idle");
  status_line_->SetPanelText(2, token);
  status_line_->SetDrawnText(text);
}

void TMainForm::DispatchEngineMessage(uint32_t message) {
  switch (message) {
    case kDataUpdates:
      refresh_pending_ = true;
      break;
    case kResponseRecieved:
      break;
    case kResolvingName:
      SetActivityText(QStringLiteral("    Resolving ") + current_url_);
      break;
    case kConnecting:
      SetActivityText(QStringLiteral("    Connecting to ") + current_url_);
      break;
    case kRecievingResponses:
      SetActivityText(QStringLiteral("    Recieving Response from ") + current_url_);
      break;
    case kBeginingAProbe:
      status_line_->SetPanelText(1, Progress(QStringLiteral(" Busy")));
      SetActivityText(QStringLiteral("Begining Probes"));
      break;
    case kProbeFinished:
      ++probe_counter_;
      status_line_->SetPanelText(1, Progress(QStringLiteral(" Waiting")));
      SetActivityText(QString());
      break;
    case kBeginingTraceRoute: {
      TError error;
      current_url_ = engine::get_current_URL(error);
      error.Report();
      SetActivityText(QStringLiteral("Pinging site ") + current_url_);
      monitoring_page_->DisableDataButtons();
      break;
    }
    case kBeginingAutoProbes:
      probe_counter_ = 1;
      status_line_->SetPanelText(1, Progress(QString()));
      monitoring_page_->SetRunningArrangement();
      break;
    case kAutoProbesFinished:
      status_line_->SetPanelText(1, QString());
      monitoring_page_->SetIdleArrangement();
      break;
    default:
      return;
  }
  emit EngineMessageHandled(message);
}

void TMainForm::StatusLineDrawPanel(QPainter& painter, const QRect& rect) {
  if (activity_text_.isEmpty()) return;
  painter.drawPixmap(rect.left(), rect.top() + 2, bulb_->pixmap(Qt::ReturnByValue));
  painter.setFont(status_line_->font());
  painter.drawText(QRect(rect.left() + 14, rect.top() + 2, rect.width() - 14, rect.height() - 2),
                   Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, activity_text_);
}
