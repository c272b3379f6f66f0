// The main window over a scripted engine: start-up and end in their order,
// the remembered data file, page docking, hints, and the status line driven
// by engine messages posted to the window.
#include <fcntl.h>
#include <unistd.h>
#include <QtTest>
#include <QtWidgets>

#include <cstdio>

#include "binding/engine_binding.h"
#include "chart/chart.h"
#include "common/help_window.h"
#include "fake_sondex.h"
#include "monitor/metric_table_model.h"
#include "monitor/monitoring_form.h"
#include "monitor/probe_schedule.h"
#include "route/route_form.h"
#include "services/engine_events.h"
#include "shell/main_form.h"
#include "shell/program_testing.h"
#include "shell/status_line.h"

namespace {

const QString kSection = QStringLiteral("Vantor Quorvel");
const QString kKey = QStringLiteral("data file");

// The fake's records of the ten subscriptions, in the order FormCreate makes them, each with its
// message number, 1024 to 1033.
std::vector<std::string> Subscriptions() {
  return {"dll_subscribe_to_data_updates 1024",         "dll_subscribe_to_response_recieved 1025",
          "dll_subscribe_to_resolving_name 1026",       "dll_subscribe_to_connecting 1027",
          "dll_subscribe_to_recieving_responses 1028",  "dll_subscribe_to_begining_a_probe 1029",
          "dll_subscribe_to_probe_finished 1030",       "dll_subscribe_to_begining_trace_route 1031",
          "dll_subscribe_to_begining_auto_probes 1032", "dll_subscribe_to_auto_probes_finished 1033"};
}

// True if the fake recorded exactly this call string since its last reset.
bool Called(const std::string& call) {
  const auto& calls = fake_sondex::Calls();
  return std::find(calls.begin(), calls.end(), call) != calls.end();
}

// Posts straight to the window's postbox, as the engine's worker would; the check expects a result
// of 1.
void Post(uint32_t message) { QVERIFY(postbox_post(MainForm->Events()->Window(), message, 0, 0) == 1); }

}  // namespace

class MainFormTest : public QObject {
  Q_OBJECT

 private slots:
  // Runs before each test: the fake is reset, no settings file exists, and an empty data file is
  // created, closed when the QFile leaves scope.
  void init() {
    fake_sondex::Reset();
    settings_path_ = dir_.filePath("quorvel.ini");
    QFile::remove(settings_path_);
    data_file_ = dir_.filePath("sites.qvl");
    QFile data(data_file_);
    QVERIFY(data.open(QIODevice::WriteOnly));
  }

  void startsTheEngineThenSubscribesInOrder() {
    SettingsFile(settings_path_).Write(kSection, kKey, data_file_, nullptr);
    ProgramUnderTest program(settings_path_);
    std::vector<std::string> expected = {"dll_real_probes", "dll_initialize"};
    for (const std::string& call : Subscriptions()) expected.push_back(call);
    expected.push_back("dll_load_file " + data_file_.toStdString());
    // The monitoring page then reads the loaded sites back.
    const auto& calls = fake_sondex::Calls();
    // Only the leading calls are compared; the monitoring page's later reads are left free.
    QVERIFY(calls.size() >= expected.size());
    QCOMPARE(std::vector<std::string>(calls.begin(), calls.begin() + static_cast<std::ptrdiff_t>(expected.size())),
             expected);
    QCOMPARE(MainForm->MonitoringPage()->GetDataStoreName(), data_file_);
    QVERIFY(program.presenter.messages.isEmpty());
    QCOMPARE(MainForm->windowTitle(), QString("Quorvel"));
    QCOMPARE(MainForm->StatusBar()->PanelText(1), QString());
  }

  void nothingOpensWithoutARememberedFile_data() {
    QTest::addColumn<QByteArray>("settings");
    QTest::newRow("no settings file") << QByteArray();
    QTest::newRow("no key") << QByteArray("[Vantor Quorvel]\nother=1\n");
    QTest::newRow("file deleted") << QByteArray("[Vantor Quorvel]\ndata file=/nonexistent/gone.qvl\n");
    // "/tmp" is a folder, so the isFile check in FormCreate rejects it.
    QTest::newRow("a folder") << QByteArray("[Vantor Quorvel]\ndata file=/tmp\n");
  }
  void nothingOpensWithoutARememberedFile() {
    QFETCH(QByteArray, settings);
    if (!settings.isEmpty()) {
      QFile file(settings_path_);
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write(settings);
    }
    ProgramUnderTest program(settings_path_);
    QVERIFY(!std::any_of(fake_sondex::Calls().begin(), fake_sondex::Calls().end(),
                         [](const std::string& c) { return c.rfind("dll_load_file", 0) == 0; }));
    QVERIFY(program.presenter.messages.isEmpty());
    QCOMPARE(MainForm->MonitoringPage()->GetDataStoreName(), QString());
  }

  void aFailedStartMakesNoSubscriptionAndSaysSo() {
    // The reported text "605 dll.dll_initialize" shows the fake's failure: the code, then its two
    // names joined by a dot.
    fake_sondex::Fail("dll_initialize", 605, "dll", "dll_initialize");
    SettingsFile(settings_path_).Write(kSection, kKey, data_file_, nullptr);
    ProgramUnderTest program(settings_path_);
    QVERIFY(!Called("dll_subscribe_to_data_updates 1024"));
    QVERIFY(!Called("dll_subscribe_to_auto_probes_finished 1033"));
    QCOMPARE(program.presenter.messages.size(), 1);
    QCOMPARE(program.presenter.messages[0].caption, QString("Status Error"));
    QCOMPARE(program.presenter.messages[0].text, QString("605 dll.dll_initialize"));
  }

  void aFailedSubscriptionIsReportedOnceAtTheEnd() {
    fake_sondex::Fail("dll_subscribe_to_connecting", 600, "CSubscriber", "subscribe");
    ProgramUnderTest program(settings_path_);
    for (const std::string& call : Subscriptions()) QVERIFY(Called(call));
    // Only the outcome of the last subscription is reported, and it succeeded.
    QVERIFY(program.presenter.messages.isEmpty());
  }

  void endCancelsEightSubscriptionsAfterFinalizing() {
    ProgramUnderTest program(settings_path_);
    // Reset after start-up, so the comparison covers only the calls End makes, finalize first and
    // then the cancellations in this exact list.
    fake_sondex::Reset();
    program.End();
    const std::vector<std::string> expected = {"dll_finalize",
                                               "dll_cancel_subscription_to_data_updates",
                                               "dll_cancel_subscription_to_response_recieved",
                                               "dll_cancel_subscription_to_resolving_name",
                                               "dll_cancel_subscription_to_connecting",
                                               "dll_cancel_subscription_to_recieving_responses",
                                               "dll_cancel_subscription_to_begining_a_probe",
                                               "dll_cancel_subscription_to_probe_finished",
                                               "dll_cancel_subscription_to_begining_trace_route"};
    QCOMPARE(fake_sondex::Calls(), expected);
  }

  void aFailedCancellationIsReported() {
    ProgramUnderTest program(settings_path_);
    // Failing the last cancellation in the list yields a single report.
    fake_sondex::Fail("dll_cancel_subscription_to_begining_trace_route", 600, "CSubscriber", "cancel");
    program.End();
    QCOMPARE(program.presenter.messages.size(), 1);
    QCOMPARE(program.presenter.messages[0].text, QString("600 CSubscriber.cancel"));
  }

  void theDataFileIsRememberedOnlyWhenItExists() {
    // A comment line, another key and another section, to prove writing the data file keeps them.
    const QByteArray others("; kept\n[Vantor Quorvel]\ndata file=/before.qvl\nwindow=3\n[Other]\na=b\n");
    {
      QFile file(settings_path_);
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write(others);
    }
    {
      // Nothing open at the end: the file is not touched.
      ProgramUnderTest program(settings_path_);
    }
    QFile file(settings_path_);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), others);
    file.close();
    {
      ProgramUnderTest program(settings_path_);
      MainForm->MonitoringPage()->OpenDataFile(data_file_);
    }
    // The other key and section survive the write.
    QCOMPARE(SettingsFile(settings_path_).Read(kSection, kKey, QString()), data_file_);
    QCOMPARE(SettingsFile(settings_path_).Read(kSection, "window", QString()), QString("3"));
    QCOMPARE(SettingsFile(settings_path_).Read("Other", "a", QString()), QString("b"));
    {
      // Opened, then deleted before the end: not remembered.
      ProgramUnderTest program(settings_path_);
      const QString other = dir_.filePath("other.qvl");
      QFile created(other);
      QVERIFY(created.open(QIODevice::WriteOnly));
      created.close();
      MainForm->MonitoringPage()->OpenDataFile(other);
      // Removed before the program ends, so FormDestroy's file check fails and the earlier value
      // stays.
      QFile::remove(other);
    }
    QCOMPARE(SettingsFile(settings_path_).Read(kSection, kKey, QString()), data_file_);
  }

  // A path with a line break would split the settings file's line in two;
  // it is not remembered, the file keeps every line, and standard error
  // says why without printing the path itself.
  void aDataFileWhosePathHoldsALineBreakIsNotRemembered() {
    const QByteArray others("; kept\n[Vantor Quorvel]\ndata file=/before.qvl\nwindow=3\n[Other]\na=b\n");
    {
      QFile file(settings_path_);
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write(others);
    }
    // The name holds line breaks and a section header, which would otherwise become lines of their
    // own in the settings file.
    const QString two_lines = dir_.filePath("two\n[Other]\nlines.qvl");
    {
      QFile created(two_lines);
      QVERIFY(created.open(QIODevice::WriteOnly));
    }
    const QString stderr_path = dir_.filePath("stderr.txt");
    // Standard error is redirected to a file only around End, and flushed before each switch so no
    // buffered output crosses over.
    const int saved_stderr = dup(STDERR_FILENO);
    {
      ProgramUnderTest program(settings_path_);
      MainForm->MonitoringPage()->OpenDataFile(two_lines);
      QCOMPARE(MainForm->MonitoringPage()->GetDataStoreName(), two_lines);
      std::fflush(stderr);
      const int captured = open(QFile::encodeName(stderr_path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(captured, STDERR_FILENO);
      close(captured);
      program.End();
      std::fflush(stderr);
      dup2(saved_stderr, STDERR_FILENO);
    }
    close(saved_stderr);
    QFile settings(settings_path_);
    QVERIFY(settings.open(QIODevice::ReadOnly));
    QCOMPARE(settings.readAll(), others);
    QFile said(stderr_path);
    QVERIFY(said.open(QIODevice::ReadOnly));
    const QByteArray message = said.readAll();
    // The reason comes from the settings file's write and is printed by FormDestroy.
    QVERIFY2(message.contains("line break"), message.constData());
    QVERIFY2(!message.contains("lines.qvl"), message.constData());
  }

  void layoutOfTheMainWindow() {
    ProgramUnderTest program(settings_path_);
    MainForm->show();
    QVERIFY(QTest::qWaitForWindowExposed(MainForm));
    auto* notebook = MainForm->findChild<QTabWidget*>("TabbedNotebook1");
    QVERIFY(notebook);
    QCOMPARE(notebook->count(), 2);
    QCOMPARE(notebook->tabText(0), QString("Ping/Route"));
    QCOMPARE(notebook->tabText(1), QString("Monitor"));
    // Width and the sum of central widget and status line heights are the 773 by 462 client size.
    QCOMPARE(MainForm->centralWidget()->width(), 773);
    QCOMPARE(MainForm->centralWidget()->height() + MainForm->StatusBar()->height(), 462);
    QCOMPARE(MainForm->StatusBar()->height(), 23);
    QCOMPARE(MainForm->StatusBar()->PanelRect(0).width(), 250 - 2);
    QCOMPARE(MainForm->StatusBar()->PanelRect(1).left(), 250 + 1);
    QCOMPARE(MainForm->StatusBar()->PanelRect(2).right(), MainForm->StatusBar()->width() - 2);
    // Equal minimum and maximum sizes mean the window cannot be resized.
    QCOMPARE(MainForm->minimumSize(), MainForm->maximumSize());
    for (const char* name : {"File1", "Exit1", "Help1", "HelpTopics1", "About1"})
      QVERIFY2(MainForm->findChild<QObject*>(name), name);
    QCOMPARE(MainForm->findChild<QAction*>("Exit1")->text(), QString("E&xit"));
    QCOMPARE(MainForm->findChild<QAction*>("About1")->text(), QString("&About..."));
  }

  void pagesDockIntoTheirFrames() {
    ProgramUnderTest program(settings_path_);
    MainForm->show();
    QVERIFY(QTest::qWaitForWindowExposed(MainForm));
    auto* notebook = MainForm->findChild<QTabWidget*>("TabbedNotebook1");
    auto* route_frame = MainForm->findChild<QFrame*>("RouteFrame");
    auto* monitor_frame = MainForm->findChild<QFrame*>("MonitorFrame");
    QWidget* route = MainForm->RoutePage();
    QWidget* monitor = MainForm->MonitoringPage();
    QCOMPARE(route->parentWidget(), route_frame);
    QCOMPARE(route->pos(), QPoint(3, 3));
    // FormCreate only moves the route page, so at first docking its size is the page's own, not
    // derived from the frame.
    QCOMPARE(route->size(), QSize(781, 413));
    QVERIFY(route->isVisible());

    // Switching tabs runs TabbedNotebook1Change, which docks the page with its 4-pixel inset and
    // hides the other.
    notebook->setCurrentIndex(1);
    QCOMPARE(monitor->parentWidget(), monitor_frame);
    QCOMPARE(monitor->geometry(), QRect(4, 4, monitor_frame->width() - 8, monitor_frame->height() - 8));
    QVERIFY(monitor->isVisible());
    QVERIFY(!route->isVisible());

    notebook->setCurrentIndex(0);
    QCOMPARE(route->geometry(), QRect(4, 4, route_frame->width() - 8, route_frame->height() - 8));
    QVERIFY(route->isVisible());
    QVERIFY(!monitor->isVisible());
  }

  void hintsShowInPanelZero() {
    ProgramUnderTest program(settings_path_);
    MainForm->show();
    QWidget* page = MainForm->RoutePage();
    QStatusTipEvent tip(QStringLiteral("Begin Monitoring Sites"));
    // The tip is sent to the page and reaches the window's event() by propagation.
    QCoreApplication::sendEvent(page, &tip);
    QCOMPARE(MainForm->StatusBar()->PanelText(0), QString("Begin Monitoring Sites"));
    // An empty tip clears panel 0.
    QStatusTipEvent leave{QString()};
    QCoreApplication::sendEvent(page, &leave);
    QCOMPARE(MainForm->StatusBar()->PanelText(0), QString());
  }

  void statusLineFollowsATenRoundSeries() {
    ProgramUnderTest program(settings_path_);
    // Every trace route in this test reads this address from the fake.
    fake_sondex::SetText("dll_get_current_URL", "www.example.com/index.html");
    QList<quint32> handled;
    connect(MainForm->Events(), &EngineEvents::MessageHandled, this, [&](quint32 m) { handled << m; });
    StatusLine* line = MainForm->StatusBar();
    // The series' totals rely on the schedule's 10 iterations.
    QCOMPARE(ProbeSchedule->Iterations(), 10);

    // Texts of resolving/connecting before any site was reported carry an
    // empty address.
    Post(EngineEvents::kResolvingName);
    QTRY_COMPARE(MainForm->ActivityText(), QString("    Resolving "));

    Post(EngineEvents::kBeginingAutoProbes);
    QTRY_COMPARE(line->PanelText(1), QString("Test 1/10"));
    for (int round = 1; round <= 10; ++round) {
      Post(EngineEvents::kBeginingAProbe);
      QTRY_COMPARE(line->PanelText(1), QString("Test %1/10 Busy").arg(round));
      QCOMPARE(MainForm->ActivityText(), QString("Begining Probes"));
      Post(EngineEvents::kBeginingTraceRoute);
      QTRY_COMPARE(MainForm->ActivityText(), QString("Pinging site www.example.com/index.html"));
      Post(EngineEvents::kResolvingName);
      QTRY_COMPARE(MainForm->ActivityText(), QString("    Resolving www.example.com/index.html"));
      Post(EngineEvents::kConnecting);
      QTRY_COMPARE(MainForm->ActivityText(), QString("    Connecting to www.example.com/index.html"));
      Post(EngineEvents::kRecievingResponses);
      QTRY_COMPARE(MainForm->ActivityText(), QString("    Recieving Response from www.example.com/index.html"));
      Post(EngineEvents::kDataUpdates);
      Post(EngineEvents::kResponseRecieved);
      Post(EngineEvents::kProbeFinished);
      // ProbeFinished counts first, so round n ends showing n + 1.
      QTRY_COMPARE(line->PanelText(1), QString("Test %1/10 Waiting").arg(round + 1));
      QCOMPARE(MainForm->ActivityText(), QString());
    }
    Post(EngineEvents::kAutoProbesFinished);
    QTRY_COMPARE(line->PanelText(1), QString());
    QCOMPARE(handled.first(), quint32(EngineEvents::kResolvingName));
    QCOMPARE(handled.last(), quint32(EngineEvents::kAutoProbesFinished));
    // One early resolving message, the series start, eight messages in each of ten rounds and the
    // series end: 83.
    QCOMPARE(handled.size(), 1 + 1 + 10 * 8 + 1);
    QVERIFY(program.presenter.messages.isEmpty());
  }

  void messagesAreHandledInPostingOrder() {
    ProgramUnderTest program(settings_path_);
    QList<quint32> handled;
    connect(MainForm->Events(), &EngineEvents::MessageHandled, this, [&](quint32 m) { handled << m; });
    QList<quint32> posted;
    for (int i = 0; i < 300; ++i) {
      // Stepping by 7 modulo 10 runs through all ten message numbers from 1024 to 1033 (0, 7, 4,
      // 1, ...), posted in one burst; handling must keep this exact order.
      posted << quint32(EngineEvents::kDataUpdates + (i * 7) % 10);
      Post(posted.last());
    }
    QTRY_COMPARE(handled.size(), posted.size());
    QCOMPARE(handled, posted);
  }

  void heldMessagesWaitAndKeepTheirOrder() {
    ProgramUnderTest program(settings_path_);
    QList<quint32> handled;
    connect(MainForm->Events(), &EngineEvents::MessageHandled, this, [&](quint32 m) { handled << m; });
    // While held, posted messages are not handled; after 50 milliseconds nothing has arrived, and
    // releasing them delivers both in posting order.
    MainForm->Events()->Hold(true);
    Post(EngineEvents::kBeginingAutoProbes);
    Post(EngineEvents::kBeginingAProbe);
    QTest::qWait(50);
    QVERIFY(handled.isEmpty());
    MainForm->Events()->Hold(false);
    QTRY_COMPARE(handled, (QList<quint32>{EngineEvents::kBeginingAutoProbes, EngineEvents::kBeginingAProbe}));
  }

  void aFailingCurrentUrlIsReportedEachTime() {
    ProgramUnderTest program(settings_path_);
    fake_sondex::Fail("dll_get_current_URL", 600, "CMonitor", "get_current_URL");
    // Each trace route reports the failure, and the activity text is built from the empty address.
    fake_sondex::SetText("dll_get_current_URL", "");
    Post(EngineEvents::kBeginingTraceRoute);
    Post(EngineEvents::kBeginingTraceRoute);
    QTRY_COMPARE(program.presenter.messages.size(), 2);
    QCOMPARE(program.presenter.messages[1].text, QString("600 CMonitor.get_current_URL"));
    QCOMPARE(MainForm->ActivityText(), QString("Pinging site "));
  }

  void theBulbShowsOnlyWithAnActivity() {
    ProgramUnderTest program(settings_path_);
    MainForm->show();
    QVERIFY(QTest::qWaitForWindowExposed(MainForm));
    StatusLine* line = MainForm->StatusBar();
    const QRect panel = line->PanelRect(2);
    // Counts yellowish pixels in the first 20 columns of panel 2, where the bulb is drawn.
    auto bulb_pixels = [&] {
      const QImage image = line->grab().toImage();
      int yellow = 0;
      for (int y = panel.top(); y <= panel.bottom(); ++y)
        for (int x = panel.left(); x < panel.left() + 20; ++x) {
          const QColor c = image.pixelColor(x, y);
          if (c.red() > 200 && c.green() > 180 && c.blue() < 120) ++yellow;
        }
      return yellow;
    };
    QCOMPARE(bulb_pixels(), 0);
    // BeginingAProbe sets a non-empty activity text, which draws the bulb; ProbeFinished clears
    // the text and with it the bulb.
    Post(EngineEvents::kBeginingAProbe);
    QTRY_VERIFY(bulb_pixels() > 10);
    Post(EngineEvents::kProbeFinished);
    QTRY_COMPARE(bulb_pixels(), 0);
  }

  void helpAndAboutOpen() {
    ProgramUnderTest program(settings_path_);
    MainForm->findChild<QAction*>("HelpTopics1")->trigger();
    QVERIFY(HelpWindow() != nullptr);
    QVERIFY(HelpWindow()->isVisible());
    QVERIFY(HelpWindow()->Browser()->toPlainText().contains("Quorvel Help"));
    HelpWindow()->close();

    // The scripted presenter checks the dialog's title and presses its OK button; modal_runs
    // counts the modal runs.
    program.presenter.dialog_script = [](QDialog& dialog) {
      QCOMPARE(dialog.windowTitle(), QString("About Quorvel"));
      QTest::mouseClick(dialog.findChild<QPushButton*>("OKButton"), Qt::LeftButton);
    };
    MainForm->findChild<QAction*>("About1")->trigger();
    QCOMPARE(program.presenter.modal_runs, 1);
  }

  // File > Exit and the window's close button end the event loop, after
  // which the program ends as main() ends it: the engine is finalized and
  // the open data file is remembered.
  void exitAndCloseEndTheProgram_data() {
    QTest::addColumn<bool>("close_button");
    QTest::newRow("File > Exit") << false;
    QTest::newRow("close button") << true;
  }
  void exitAndCloseEndTheProgram() {
    QFETCH(bool, close_button);
    SettingsFile(settings_path_).Write(kSection, kKey, data_file_, nullptr);
    ProgramUnderTest program(settings_path_);
    QCOMPARE(MainForm->MonitoringPage()->GetDataStoreName(), data_file_);
    // The settings file is removed after start-up, so finding the path again proves it was written
    // at the end.
    QVERIFY(QFile::remove(settings_path_));
    MainForm->show();
    QTimer::singleShot(0, MainForm, [close_button] {
      if (close_button) {
        MainForm->close();
      } else {
        MainForm->findChild<QAction*>("Exit1")->trigger();
      }
    });
    // Should the loop not end, it is ended with a failure.
    QTimer::singleShot(10000, qApp, [] { QCoreApplication::exit(1); });
    // Reset so Called checks only the calls made at the end.
    fake_sondex::Reset();
    QCOMPARE(QApplication::exec(), 0);
    program.End();
    QVERIFY(Called("dll_finalize"));
    QCOMPARE(SettingsFile(settings_path_).Read(kSection, kKey, QString()), data_file_);
  }

  // The engine refuses to cancel a site: the page reports it and keeps the
  // site listed, since the engine goes on monitoring it.
  void aSiteTheEngineKeepsStaysListed() {
    ProgramUnderTest program(settings_path_);
    program.presenter.dialog_script = [](QDialog& dialog) {
      // The scripted dialog adds one site, "kept.test", through the New URL button.
      dialog.findChild<QLineEdit*>("URL")->setText("kept.test");
      dialog.findChild<QPushButton*>("OKBtn")->click();
    };
    MainForm->findChild<QToolButton*>("butNewUrl")->click();
    auto* tree = MainForm->findChild<QTreeWidget*>("URLTree");
    QCOMPARE(tree->topLevelItemCount(), 1);
    // Cancelling the probe fails, so the site stays listed and selected, and the delete and go
    // buttons stay enabled.
    fake_sondex::Fail("dll_cancel_probe", 502, "UNKNOWN", "UNKNOWN");
    MainForm->findChild<QToolButton*>("butDeleteURL")->click();
    QCOMPARE(program.presenter.messages.size(), 1);
    QCOMPARE(program.presenter.messages[0].caption, QString("Status Error"));
    QCOMPARE(program.presenter.messages[0].text, QString("502 UNKNOWN.UNKNOWN"));
    QCOMPARE(tree->topLevelItemCount(), 1);
    QCOMPARE(tree->currentItem()->text(0), QString("kept.test"));
    QVERIFY(MainForm->findChild<QWidget*>("butDeleteURL")->isEnabled());
    QVERIFY(MainForm->findChild<QWidget*>("butGo")->isEnabled());
  }

  // With only the placeholder listed, a data update reads nothing from the
  // engine and leaves both views as they were.
  void aDataUpdateWithNoneSelectedChangesNothing() {
    ProgramUnderTest program(settings_path_);
    TMonitoringForm* page = MainForm->MonitoringPage();
    // Checks both views of the monitoring page; the fake is reset per view, so any engine call at
    // all would fail the test.
    for (int view : {0, 1}) {
      page->findChild<QTabWidget*>("tabView")->setCurrentIndex(view);
      fake_sondex::Reset();
      QSignalSpy handled(MainForm->Events(), &EngineEvents::MessageHandled);
      Post(EngineEvents::kDataUpdates);
      QTRY_COMPARE(handled.size(), 1);
      QVERIFY(!Called("dll_initialize_metric_iterator"));
      QVERIFY(fake_sondex::Calls().empty());
      QVERIFY(page->Chart()->Values().isEmpty());
      QCOMPARE(page->TableModel()->RecordCount(), 0);
    }
    QVERIFY(program.presenter.messages.isEmpty());
  }

  void everyHelpPageLinkResolves() {
    ShowHelpContents();
    QDir pages(":/help");
    // At least 9 pages must exist.
    QVERIFY(pages.entryList({"*.html"}).size() >= 9);
    for (const QString& name : pages.entryList({"*.html"})) {
      QFile page(pages.filePath(name));
      QVERIFY(page.open(QIODevice::ReadOnly));
      const QString text = QString::fromUtf8(page.readAll());
      // The capture stops at a quote or a '#', so anchors are dropped from targets, and a link
      // starting with '#' does not match at all.
      static const QRegularExpression link("href=\"([^\"#]+)");
      for (auto match = link.globalMatch(text); match.hasNext();) {
        const QString target = match.next().captured(1);
        QVERIFY2(pages.exists(target), qPrintable(name + " -> " + target));
      }
    }
  }

 private:
  QTemporaryDir dir_;
  QString settings_path_;
  QString data_file_;
};

QTEST_MAIN(MainFormTest)
#include "main_form_test.moc"
