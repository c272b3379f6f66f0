// The monitoring page driven through its controls inside the whole main
// window, with the engine in simulated mode where a series runs and with
// data files written by the test elsewhere.
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <ctime>
#include <memory>

#include "binding/client_ports.h"
#include "binding/engine_binding.h"
#include "chart/chart.h"
#include "common/presenter_testing.h"
#include "monitor/data_file_testing.h"
#include "monitor/metric_table_model.h"
#include "monitor/monitoring_form.h"
#include "services/engine_events.h"
#include "shell/main_form.h"
#include "shell/program.h"
#include "shell/settings_file.h"
#include "shell/status_line.h"

namespace {

using chart_testing::Record;
using chart_testing::WriteMetricsFile;

const char* const kSixButtons[] = {"butDeleteURL",  "butNewData", "butSaveData",
                                   "butExportData", "butNewUrl",  "butOpenData"};

// What the status line and the buttons showed right after one engine message
// was handled.
struct Snapshot {
  quint32 message;
  QString progress;
  QString activity;
  bool go_shown;
  bool stop_shown;
  bool stop_enabled;
  bool data_buttons_enabled;  // any of the six
};

}  // namespace

class MonitoringFormTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void init();
  void cleanup();

  void pageStartsWithPlaceholderAndOnlyAddAndOpen();
  void seriesDrivesStatusLineAndArrangements();
  void stopEndsTheSeries();
  void openShowsSitesInEngineOrderAndTheFirstSelected();
  void tableShowsEveryRecordAndEmptiesOldRows();
  void tableTextsForFailuresAndElapsedTimes_data();
  void tableTextsForFailuresAndElapsedTimes();
  void elapsedTimeIgnoresTheLocale();
  void tableHoldsMoreRecordsThanTheEngineCountShows();
  void addingASiteTwiceSaysHummm();
  void siteCalledNoneIsStillASite();
  void backspaceOnPlaceholderReportsAndRestoresIt();
  void deletingTheLastSiteEmptiesTheList();
  void saveWithoutNameAsksForOneAndCancelSavesNothing();
  void failedOpenLeavesAnEmptyList();
  void newEmptiesEngineAndList();
  void chartTypeFallsBackToPingWhenPageIsShown();
  void chartFollowsSelectedKind();
  void exportWritesTheEngineTabFile();
  void printDrawsTheChartIntoPdf();
  void dataFileIsReopenedAfterRestart();
  void chartFollowsTheRecordsOfALiveSeries();
  void backspaceDuringASeriesDeletesTheSiteAndTheSeriesGoesOn();
  void goCancelledOrRefusedStartsNothing();
  void printedTickTextsReadFromThePdf();

 private:
  void CreateWindow();
  void DestroyWindow();
  template <typename T>
  T* Find(const char* name) const {
    T* widget = main_->findChild<T*>(QLatin1String(name));
    if (widget == nullptr) qFatal("no control %s", name);
    return widget;
  }
  TMonitoringForm* Page() const { return main_->MonitoringPage(); }
  QString Path(const QString& name) const { return dir_->filePath(name); }
  // Adds a site through "Add" and the Insert URL dialog.
  void AddSite(const QString& url);
  // Opens `path` through "Open".
  void OpenFile(const QString& path);
  enum class View { kTable, kChart };
  // Writes `sites` into a data file and opens it through "Open" with the
  // table or the chart on show; returns the file's path.
  QString OpenSites(const QList<chart_testing::Site>& sites, View view);
  QStringList TreeTexts() const;
  // The engine's sites in the order of its URL iterator.
  static QStringList EngineSites();
  QString SelectedText() const;
  void Select(const QString& site);
  // The text of a table cell; `row` counts data rows from 1, as the grid's
  // rows below its header.
  QString Cell(int row, int column) const;
  // The grid's rows, its header row included.
  int GridRows() const { return Page()->TableModel()->rowCount() + 1; }
  bool Enabled(const char* name) const { return Find<QWidget>(name)->isEnabled(); }
  QStringList MessageTexts() const;

  std::unique_ptr<QTemporaryDir> dir_;
  std::unique_ptr<RecordingPresenter> presenter_;
  std::unique_ptr<Program> program_;
  TMainForm* main_ = nullptr;
};

void MonitoringFormTest::initTestCase() {
  // Time texts in the expectations are UTC.
  setenv("TZ", "UTC0", 1);
  tzset();
}

void MonitoringFormTest::init() {
  dir_ = std::make_unique<QTemporaryDir>();
  QVERIFY(dir_->isValid());
  presenter_ = std::make_unique<RecordingPresenter>();
  CreateWindow();
}

void MonitoringFormTest::cleanup() {
  DestroyWindow();
  presenter_.reset();
  dir_.reset();
}

void MonitoringFormTest::CreateWindow() {
  program_ = std::make_unique<Program>(SettingsFile(Path(QStringLiteral("quorvel.ini"))));
  main_ = program_->MainWindow();
  engine::fake_probes();
  main_->show();
  Find<QTabWidget>("TabbedNotebook1")->setCurrentIndex(1);
}

// As the program ends: the engine first, then the windows.
void MonitoringFormTest::DestroyWindow() {
  program_.reset();
  main_ = nullptr;
}

void MonitoringFormTest::AddSite(const QString& url) {
  presenter_->dialog_script = [url](QDialog& dialog) {
    dialog.findChild<QLineEdit*>(QStringLiteral("URL"))->setText(url);
    dialog.findChild<QPushButton*>(QStringLiteral("OKBtn"))->click();
  };
  Find<QToolButton>("butNewUrl")->click();
  presenter_->dialog_script = nullptr;
}

void MonitoringFormTest::OpenFile(const QString& path) {
  presenter_->file_answers << path;
  Find<QToolButton>("butOpenData")->click();
}

QString MonitoringFormTest::OpenSites(const QList<chart_testing::Site>& sites, View view) {
  const QString path = Path(QStringLiteral("sites.qvl"));
  if (!WriteMetricsFile(path, sites)) qFatal("cannot write %s", qPrintable(path));
  Find<QTabWidget>("tabView")->setCurrentIndex(view == View::kTable ? 0 : 1);
  OpenFile(path);
  return path;
}

QStringList MonitoringFormTest::TreeTexts() const {
  QStringList texts;
  auto* tree = Find<QTreeWidget>("URLTree");
  for (int i = 0; i < tree->topLevelItemCount(); ++i) texts << tree->topLevelItem(i)->text(0);
  return texts;
}

QStringList MonitoringFormTest::EngineSites() {
  QStringList sites;
  TError error;
  uint16_t kind = 0;
  engine::initialize_url_iterator(&kind, error);
  while (error.IsOk() && !engine::is_empty(&kind, error)) {
    sites << engine::url_of(&kind, error);
    engine::next(&kind, error);
  }
  return sites;
}

QString MonitoringFormTest::SelectedText() const {
  const QTreeWidgetItem* item = Find<QTreeWidget>("URLTree")->currentItem();
  return item != nullptr ? item->text(0) : QString();
}

void MonitoringFormTest::Select(const QString& site) {
  auto* tree = Find<QTreeWidget>("URLTree");
  const QList<QTreeWidgetItem*> items = tree->findItems(site, Qt::MatchExactly);
  QCOMPARE(items.size(), 1);
  tree->setCurrentItem(items.first());
}

QString MonitoringFormTest::Cell(int row, int column) const {
  const MetricTableModel* model = Page()->TableModel();
  return model->data(model->index(row - 1, column), Qt::DisplayRole).toString();
}

QStringList MonitoringFormTest::MessageTexts() const {
  QStringList texts;
  for (const RecordingPresenter::Message& m : presenter_->messages) texts << m.caption + QStringLiteral(": ") + m.text;
  return texts;
}

void MonitoringFormTest::pageStartsWithPlaceholderAndOnlyAddAndOpen() {
  QCOMPARE(TreeTexts(), QStringList{QStringLiteral("none")});
  QCOMPARE(SelectedText(), QStringLiteral("none"));
  QCOMPARE(Find<QTabWidget>("tabView")->currentIndex(), 1);
  for (const char* name : {"butDeleteURL", "butGo", "butNewData", "butSaveData", "butExportData"})
    QVERIFY2(!Enabled(name), name);
  QVERIFY(Enabled("butNewUrl"));
  QVERIFY(Enabled("butOpenData"));
  QVERIFY(!Find<QWidget>("butGo")->isHidden());
  QVERIFY(Find<QWidget>("butStop")->isHidden());
  QVERIFY(!Enabled("butStop"));
  QCOMPARE(GridRows(), 20);

  // Texts, hints and table headers as the user sees them.
  QCOMPARE(Find<QAbstractButton>("butNewUrl")->toolTip(), QStringLiteral("New URL to monitor."));
  QCOMPARE(Find<QAbstractButton>("butNewUrl")->statusTip(), QStringLiteral("New URL to monitor."));
  QCOMPARE(Find<QAbstractButton>("SpeedButton6")->toolTip(), QStringLiteral("Help Contents"));
  QCOMPARE(Find<QAbstractButton>("butPrintChart")->toolTip(), QStringLiteral("Print Current Chart"));
  auto* chart_type = Find<QComboBox>("ChartType");
  QCOMPARE(chart_type->count(), 5);
  QCOMPARE(chart_type->itemText(4), QStringLiteral("Total Elasped Time (for web page download - text only)"));
  const MetricTableModel* model = Page()->TableModel();
  QCOMPARE(model->headerData(5, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("Elasped Time"));
  QCOMPARE(Find<QWidget>("ChartPanel")->size(), QSize(595, 305));

  // A hint reaches status panel 0 through the main window.
  QStatusTipEvent tip(Find<QWidget>("butExportData")->statusTip());
  QApplication::sendEvent(Find<QWidget>("butExportData"), &tip);
  QCOMPARE(main_->StatusBar()->PanelText(0), QStringLiteral("Export Monitoring Data"));
}

void MonitoringFormTest::seriesDrivesStatusLineAndArrangements() {
  AddSite(QStringLiteral("alpha.test"));
  AddSite(QStringLiteral("beta.test"));
  QCOMPARE(TreeTexts(), (QStringList{QStringLiteral("alpha.test"), QStringLiteral("beta.test")}));
  QCOMPARE(SelectedText(), QStringLiteral("beta.test"));
  for (const char* name : {"butDeleteURL", "butGo", "butNewData", "butSaveData", "butExportData"})
    QVERIFY2(Enabled(name), name);
  Find<QTabWidget>("tabView")->setCurrentIndex(0);

  QList<Snapshot> snapshots;
  connect(main_->Events(), &EngineEvents::MessageHandled, this, [&](quint32 message) {
    bool any_data_button = false;
    for (const char* name : kSixButtons) any_data_button |= Enabled(name);
    snapshots.append({message, main_->StatusBar()->PanelText(1), main_->ActivityText(),
                      !Find<QWidget>("butGo")->isHidden(), !Find<QWidget>("butStop")->isHidden(), Enabled("butStop"),
                      any_data_button});
  });
  presenter_->dialog_script = [](QDialog& dialog) {
    dialog.findChild<QLineEdit*>(QStringLiteral("edtIterations"))->setText(QStringLiteral("2"));
    dialog.findChild<QPushButton*>(QStringLiteral("OKBtn"))->click();
  };
  Find<QPushButton>("butGo")->click();
  QTRY_VERIFY_WITH_TIMEOUT(!snapshots.isEmpty() && snapshots.last().message == EngineEvents::kAutoProbesFinished,
                           60000);

  // Progress texts in order, each change once.
  QStringList progress;
  for (const Snapshot& s : snapshots)
    if (progress.isEmpty() || progress.last() != s.progress) progress << s.progress;
  QCOMPARE(progress,
           (QStringList{"Test 1/2", "Test 1/2 Busy", "Test 2/2 Waiting", "Test 2/2 Busy", "Test 3/2 Waiting", ""}));

  const Snapshot& begun = snapshots.first();
  QCOMPARE(begun.message, quint32{EngineEvents::kBeginingAutoProbes});
  QVERIFY(begun.stop_shown && begun.stop_enabled && !begun.go_shown && !begun.data_buttons_enabled);
  int trace_routes = 0, resolving = 0;
  QString url;
  for (const Snapshot& s : snapshots) {
    switch (s.message) {
      case EngineEvents::kBeginingAProbe:
        QCOMPARE(s.activity, QStringLiteral("Begining Probes"));
        break;
      case EngineEvents::kProbeFinished:
        QCOMPARE(s.activity, QString());
        break;
      case EngineEvents::kBeginingTraceRoute:
        ++trace_routes;
        url = main_->CurrentUrl();
        QVERIFY(s.activity.startsWith(QStringLiteral("Pinging site ")));
        QVERIFY(!s.data_buttons_enabled);
        break;
      case EngineEvents::kResolvingName:
        ++resolving;
        QVERIFY2(s.activity.startsWith(QStringLiteral("    Resolving ")), qPrintable(s.activity));
        break;
      case EngineEvents::kConnecting:
        QVERIFY2(s.activity.startsWith(QStringLiteral("    Connecting to ")), qPrintable(s.activity));
        break;
      case EngineEvents::kRecievingResponses:
        QVERIFY2(s.activity.startsWith(QStringLiteral("    Recieving Response from ")), qPrintable(s.activity));
        break;
      default:
        break;
    }
    // Only the end of the series brings Go back.
    if (s.message != EngineEvents::kAutoProbesFinished) QVERIFY(!s.go_shown && s.stop_shown);
  }
  QCOMPARE(trace_routes, 4);
  QCOMPARE(resolving, 4);
  const Snapshot& ended = snapshots.last();
  QVERIFY(ended.go_shown && !ended.stop_shown && !ended.stop_enabled && ended.data_buttons_enabled);
  QVERIFY(Enabled("butGo"));
  QCOMPARE(main_->StatusBar()->PanelText(1), QString());

  // The selected site's table followed the stored records.
  QCOMPARE(Page()->TableModel()->RecordCount(), 2);
  QCOMPARE(Cell(2, 0).size(), 24);
  QVERIFY(Cell(3, 0).isEmpty());
}

void MonitoringFormTest::stopEndsTheSeries() {
  AddSite(QStringLiteral("alpha.test"));
  QSignalSpy handled(main_->Events(), &EngineEvents::MessageHandled);
  presenter_->dialog_script = [](QDialog& dialog) {
    dialog.findChild<QPushButton*>(QStringLiteral("OKBtn"))->click();  // 10 rounds
  };
  Find<QPushButton>("butGo")->click();
  QTRY_VERIFY_WITH_TIMEOUT(Enabled("butStop"), 10000);
  QVERIFY(main_->StatusBar()->PanelText(1).startsWith(QStringLiteral("Test 1/10")));

  // Escape is the Stop button's key.
  QApplication::setActiveWindow(main_);
  QTest::keyClick(main_, Qt::Key_Escape);
  QTRY_VERIFY_WITH_TIMEOUT(!Find<QWidget>("butGo")->isHidden(), 15000);
  QVERIFY(Enabled("butGo"));
  QVERIFY(Find<QWidget>("butStop")->isHidden());
  QVERIFY(!Enabled("butStop"));
  QCOMPARE(main_->StatusBar()->PanelText(1), QString());
  QVERIFY(presenter_->messages.isEmpty());
  // The halt took effect within the first round: one probe finished at most.
  int finished = 0;
  for (const QList<QVariant>& arguments : handled)
    finished += arguments.at(0).toUInt() == EngineEvents::kProbeFinished ? 1 : 0;
  QVERIFY(finished <= 1);
}

void MonitoringFormTest::openShowsSitesInEngineOrderAndTheFirstSelected() {
  const QString path = OpenSites({{"c.test", CountingRecords(2)},
                                  {"b.test", {}},
                                  {"a.test", {RecordOf(120, 0), RecordOf(-1, 0), RecordOf(80, 0)}}},
                                 View::kChart);
  const QHash<QString, QList<int32_t>> pings = {{"a.test", {120, 0, 80}}, {"b.test", {}}, {"c.test", {100, 101}}};

  QVERIFY2(presenter_->messages.isEmpty(), qPrintable(MessageTexts().join('\n')));
  QCOMPARE(presenter_->file_requests.size(), 1);
  QCOMPARE(presenter_->file_requests[0].save, false);
  QCOMPARE(presenter_->file_requests[0].request.filter, QStringLiteral("Quorvel (*.qvl)"));
  QCOMPARE(presenter_->file_requests[0].request.default_suffix, QStringLiteral("qvl"));
  // The tree lists the sites as the engine's URL iterator delivers them.
  const QStringList sites = EngineSites();
  QCOMPARE(TreeTexts(), sites);
  QStringList sorted = sites;
  sorted.sort();
  QCOMPARE(sorted, (QStringList{"a.test", "b.test", "c.test"}));
  QCOMPARE(SelectedText(), sites.first());
  QCOMPARE(Page()->GetDataStoreName(), path);
  for (const char* name :
       {"butDeleteURL", "butGo", "butNewData", "butSaveData", "butExportData", "butNewUrl", "butOpenData"})
    QVERIFY2(Enabled(name), name);

  // The chart page is active: the first site's pings are charted, and the
  // table was filled as well.
  const TChart* chart = Page()->Chart();
  QCOMPARE(chart->Values(), pings[sites.first()]);
  QCOMPARE(chart->TitleText(), "Ping Times (" + sites.first() + ")");
  QCOMPARE(Page()->TableModel()->RecordCount(), pings[sites.first()].size());

  for (const QString& site : sites) {
    Select(site);
    QCOMPARE(chart->Values(), pings[site]);
    QCOMPARE(chart->TitleText(), "Ping Times (" + site + ")");
  }
  Select(QStringLiteral("a.test"));
  QCOMPARE(chart->Labels().at(1), QStringLiteral("failed"));
}

void MonitoringFormTest::tableShowsEveryRecordAndEmptiesOldRows() {
  OpenSites({{"short.test", CountingRecords(3)}, {"long.test", CountingRecords(25)}}, View::kTable);
  Select(QStringLiteral("long.test"));

  QCOMPARE(GridRows(), 26);
  QCOMPARE(Page()->TableModel()->RecordCount(), 25);
  QCOMPARE(Cell(1, 0), QStringLiteral("Fri Jan 02 03:04:05 2026"));
  QCOMPARE(Cell(25, 0), QStringLiteral("Fri Jan 02 03:04:29 2026"));
  QCOMPARE(Cell(25, 1), QStringLiteral("124"));
  QCOMPARE(Cell(25, 4), QStringLiteral("34000"));
  QCOMPARE(Cell(25, 5), QStringLiteral("60.24"));

  Select(QStringLiteral("short.test"));
  QCOMPARE(GridRows(), 26);
  QCOMPARE(Cell(3, 0), QStringLiteral("Fri Jan 02 03:04:07 2026"));
  for (int row = 4; row <= 25; ++row)
    for (int column = 0; column < MetricTableModel::kColumnCount; ++column) QVERIFY(Cell(row, column).isEmpty());

  // A site that the engine does not know leaves the table only cleared.
  Page()->FillTable(QStringLiteral("unknown.test"));
  QCOMPARE(GridRows(), 26);
  QVERIFY(Cell(1, 0).isEmpty());
  QVERIFY(presenter_->messages.isEmpty());
}

void MonitoringFormTest::tableTextsForFailuresAndElapsedTimes_data() {
  QTest::addColumn<int>("column");
  QTest::addColumn<int>("value");
  QTest::addColumn<QString>("text");
  QTest::newRow("ping failed") << 1 << -1 << "NA";
  QTest::newRow("find site failed") << 2 << -1 << "NA";
  QTest::newRow("connect failed") << 3 << -1 << "NA";
  QTest::newRow("rate failed") << 4 << -1 << "NA";
  QTest::newRow("elapsed failed") << 5 << -1 << "NA";
  QTest::newRow("ping zero") << 1 << 0 << "0";
  QTest::newRow("rate other negative") << 4 << -2 << "-2";
  QTest::newRow("elapsed 1500") << 5 << 1500 << "1.5";
  QTest::newRow("elapsed 0") << 5 << 0 << "0";
  QTest::newRow("elapsed 1234") << 5 << 1234 << "1.234";
  QTest::newRow("elapsed 2000") << 5 << 2000 << "2";
  QTest::newRow("elapsed 1") << 5 << 1 << "0.001";
  QTest::newRow("elapsed 650000") << 5 << 650000 << "650";
  QTest::newRow("elapsed largest") << 5 << 2147483647 << "2147483.647";
  QTest::newRow("elapsed above 31 bits") << 5 << -2 << "-0.002";
}

void MonitoringFormTest::tableTextsForFailuresAndElapsedTimes() {
  QFETCH(int, column);
  QFETCH(int, value);
  QFETCH(QString, text);
  Record record = RecordOf(7, 11);
  record.find_site = 8;
  record.connect = 9;
  record.rate = 10;
  int32_t* fields[] = {nullptr, &record.ping, &record.find_site, &record.connect, &record.rate};
  if (column == 5) {
    record.elapsed = static_cast<uint32_t>(value);
  } else {
    *fields[column] = value;
  }
  OpenSites({{"site.test", {record}}}, View::kTable);
  QCOMPARE(Cell(1, column), text);
  // The other measurements keep their values.
  const QString others[] = {QString(), "7", "8", "9", "10", "0.011"};
  for (int c = 1; c < MetricTableModel::kColumnCount; ++c)
    if (c != column) QCOMPARE(Cell(1, c), others[c]);
}

// Builds a German locale into `dir` when none is installed; empty when none
// can be had.
static QByteArray GermanLocale(const QString& dir) {
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8"})
    if (std::setlocale(LC_ALL, name) != nullptr) return name;
  const QByteArray command = "localedef -i de_DE -f UTF-8 '" + QFile::encodeName(dir) + "/de_DE.UTF-8' >/dev/null 2>&1";
  if (std::system(command.constData()) != 0) return {};
  setenv("LOCPATH", QFile::encodeName(dir).constData(), 1);
  return std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr ? QByteArray("de_DE.UTF-8") : QByteArray();
}

void MonitoringFormTest::elapsedTimeIgnoresTheLocale() {
  const QByteArray locale = GermanLocale(dir_->path());
  if (locale.isEmpty()) {
    std::setlocale(LC_ALL, "C");
    QSKIP("no German locale installed and localedef could not build one");
  }
  const QLocale old_default;
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  char decimal[16];
  std::snprintf(decimal, sizeof decimal, "%.1f", 1.5);
  const bool german_in_force = QByteArray(decimal) == "1,5";

  QList<Record> records = {RecordOf(0, 1500), RecordOf(0, 0)};
  records[1].rate = 1234567;
  OpenSites({{"site.test", records}}, View::kTable);
  const QString first = Cell(1, 5), second = Cell(2, 5), rate = Cell(2, 4);
  const QString weekday = Cell(1, 0).left(3);

  std::setlocale(LC_ALL, "C");
  unsetenv("LOCPATH");
  QLocale::setDefault(old_default);
  QVERIFY2(german_in_force, "the C library's own formatting did not follow the German locale");
  QCOMPARE(first, QStringLiteral("1.5"));
  QCOMPARE(second, QStringLiteral("0"));
  QCOMPARE(rate, QStringLiteral("1234567"));
  QCOMPARE(weekday, QStringLiteral("Fri"));
}

void MonitoringFormTest::tableHoldsMoreRecordsThanTheEngineCountShows() {
  // 100,000 is 34,464 in the engine's 16-bit count.
  OpenSites({{"large.test", CountingRecords(100000)}}, View::kTable);
  QCOMPARE(Page()->TableModel()->RecordCount(), 100000);
  QCOMPARE(GridRows(), 100001);
  QCOMPARE(Cell(100000, 0), QStringLiteral("Sat Jan 03 06:50:44 2026"));
  QCOMPARE(Cell(100000, 5), QStringLiteral("1059.99"));
}

void MonitoringFormTest::addingASiteTwiceSaysHummm() {
  AddSite(QStringLiteral("alpha.test"));
  AddSite(QStringLiteral("alpha.test"));
  QCOMPARE(TreeTexts(), QStringList{QStringLiteral("alpha.test")});
  QCOMPARE(presenter_->messages.size(), 1);
  QCOMPARE(presenter_->messages[0].caption, QStringLiteral("Hummm"));
  QCOMPARE(presenter_->messages[0].text, QStringLiteral("The URL you have entered is already being monitored."));
  QCOMPARE(presenter_->messages[0].icon, Presenter::Icon::None);

  // Cancelling the dialog adds nothing.
  Find<QToolButton>("butNewUrl")->click();
  QCOMPARE(presenter_->modal_runs, 3);
  QCOMPARE(TreeTexts(), QStringList{QStringLiteral("alpha.test")});
}

void MonitoringFormTest::siteCalledNoneIsStillASite() {
  AddSite(QStringLiteral("none"));
  AddSite(QStringLiteral("other.test"));
  QCOMPARE(TreeTexts(), (QStringList{QStringLiteral("none"), QStringLiteral("other.test")}));
  QVERIFY(presenter_->messages.isEmpty());
}

void MonitoringFormTest::backspaceOnPlaceholderReportsAndRestoresIt() {
  auto* tree = Find<QTreeWidget>("URLTree");
  tree->setFocus();
  QTest::keyClick(tree, Qt::Key_Backspace);
  QCOMPARE(MessageTexts(), QStringList{QStringLiteral("Status Error: 502 UNKNOWN.UNKNOWN")});
  QCOMPARE(TreeTexts(), QStringList{QStringLiteral("none")});
  QCOMPARE(SelectedText(), QStringLiteral("none"));
  QVERIFY(!Enabled("butDeleteURL"));
  QVERIFY(Enabled("butNewUrl"));
}

void MonitoringFormTest::deletingTheLastSiteEmptiesTheList() {
  const QString path = OpenSites({{"b.test", CountingRecords(4)}, {"a.test", CountingRecords(5)}}, View::kTable);
  Select(QStringLiteral("a.test"));

  // Deleting the selected site shows the one selected next.
  Find<QToolButton>("butDeleteURL")->click();
  QCOMPARE(TreeTexts(), QStringList{"b.test"});
  QCOMPARE(SelectedText(), QStringLiteral("b.test"));
  QCOMPARE(Page()->TableModel()->RecordCount(), 4);
  QCOMPARE(Page()->GetDataStoreName(), path);

  // Backspace deletes as well.
  auto* tree = Find<QTreeWidget>("URLTree");
  QTest::keyClick(tree, Qt::Key_Backspace);
  QVERIFY(presenter_->messages.isEmpty());
  QCOMPARE(TreeTexts(), QStringList{QStringLiteral("none")});
  QCOMPARE(Page()->GetDataStoreName(), QString());
  QCOMPARE(Page()->TableModel()->RecordCount(), 0);
  QVERIFY(Page()->Chart()->Values().isEmpty());
  for (const char* name : {"butDeleteURL", "butGo", "butNewData", "butSaveData", "butExportData"})
    QVERIFY2(!Enabled(name), name);

  // The engine no longer knows the sites.
  QCOMPARE(EngineSites(), QStringList());
}

void MonitoringFormTest::saveWithoutNameAsksForOneAndCancelSavesNothing() {
  AddSite(QStringLiteral("alpha.test"));
  Find<QToolButton>("butSaveData")->click();
  QCOMPARE(presenter_->file_requests.size(), 1);
  QVERIFY(presenter_->file_requests[0].save);
  QCOMPARE(presenter_->file_requests[0].request.filter, QStringLiteral("Quorvel (*.qvl)"));
  QCOMPARE(presenter_->file_requests[0].request.default_suffix, QStringLiteral("qvl"));
  QVERIFY(presenter_->messages.isEmpty());
  QCOMPARE(Page()->GetDataStoreName(), QString());
  QCOMPARE(QDir(dir_->path()).entryList(QDir::Files), QStringList());

  const QString path = Path(QStringLiteral("saved.qvl"));
  presenter_->file_answers << path;
  Find<QToolButton>("butSaveData")->click();
  QCOMPARE(Page()->GetDataStoreName(), path);
  QVERIFY(QFile::exists(path));

  // Saving again writes the same file without asking.
  QFile::remove(path);
  Find<QToolButton>("butSaveData")->click();
  QCOMPARE(presenter_->file_requests.size(), 2);
  QVERIFY(QFile::exists(path));

  // A save that fails is reported and names no file.
  Find<QToolButton>("butNewData")->click();
  AddSite(QStringLiteral("alpha.test"));
  presenter_->file_answers << Path(QStringLiteral("missing/folder.qvl"));
  Find<QToolButton>("butSaveData")->click();
  QCOMPARE(MessageTexts(), QStringList{QStringLiteral("Status Error: 111 dll_save_file.CreateFile")});
  QCOMPARE(Page()->GetDataStoreName(), QString());
}

void MonitoringFormTest::failedOpenLeavesAnEmptyList() {
  AddSite(QStringLiteral("alpha.test"));
  const QString path = Path(QStringLiteral("junk.qvl"));
  QFile junk(path);
  QVERIFY(junk.open(QIODevice::WriteOnly));
  junk.write("not a data file at all, but long enough to hold a signature");
  junk.close();
  OpenFile(path);
  QCOMPARE(MessageTexts(), QStringList{QStringLiteral("Status Error: 102 dll_load_file.signature mismatch")});
  QCOMPARE(TreeTexts(), QStringList{QStringLiteral("none")});
  QCOMPARE(Page()->GetDataStoreName(), QString());
  QVERIFY(!Enabled("butGo"));
  QVERIFY(!Enabled("butSaveData"));
  QVERIFY(Enabled("butOpenData"));

  // Cancelling the open dialog changes nothing.
  AddSite(QStringLiteral("beta.test"));
  Find<QToolButton>("butOpenData")->click();
  QCOMPARE(TreeTexts(), QStringList{QStringLiteral("beta.test")});
}

void MonitoringFormTest::newEmptiesEngineAndList() {
  OpenSites({{"a.test", CountingRecords(5)}}, View::kTable);
  QCOMPARE(Page()->TableModel()->RecordCount(), 5);
  Find<QToolButton>("butNewData")->click();
  QVERIFY(presenter_->messages.isEmpty());
  QCOMPARE(TreeTexts(), QStringList{QStringLiteral("none")});
  QCOMPARE(Page()->TableModel()->RecordCount(), 0);
  QCOMPARE(GridRows(), 20);
  QCOMPARE(Page()->GetDataStoreName(), QString());
  QVERIFY(!Enabled("butNewData"));
  // The engine was emptied: the old site can be added again.
  AddSite(QStringLiteral("a.test"));
  QVERIFY(presenter_->messages.isEmpty());
  QCOMPARE(Page()->TableModel()->RecordCount(), 0);
}

void MonitoringFormTest::chartTypeFallsBackToPingWhenPageIsShown() {
  auto* notebook = Find<QTabWidget>("TabbedNotebook1");
  auto* chart_type = Find<QComboBox>("ChartType");
  chart_type->setCurrentIndex(3);
  notebook->setCurrentIndex(0);
  QCOMPARE(chart_type->currentIndex(), 3);
  notebook->setCurrentIndex(1);
  QCOMPARE(chart_type->currentIndex(), 0);
  QCOMPARE(chart_type->currentText(), QStringLiteral("Ping"));
}

void MonitoringFormTest::chartFollowsSelectedKind() {
  QList<Record> records = {RecordOf(0, 2400), RecordOf(0, 3600)};
  records[0].rate = -1;
  records[1].rate = 5000;
  OpenSites({{"site.test", records}}, View::kChart);
  auto* chart_type = Find<QComboBox>("ChartType");
  const TChart* chart = Page()->Chart();
  chart_type->setCurrentIndex(4);
  QCOMPARE(chart->Values(), (QList<int32_t>{2, 4}));
  QCOMPARE(chart->UnitText(), QStringLiteral("seconds"));
  chart_type->setCurrentIndex(3);
  QCOMPARE(chart->Values(), (QList<int32_t>{0, 5000}));
  QCOMPARE(chart->Labels().at(0), QStringLiteral("failed"));

  // The table page shows the table; back on the chart page the chart.
  Find<QTabWidget>("tabView")->setCurrentIndex(0);
  QCOMPARE(Cell(2, 5), QStringLiteral("3.6"));
}

void MonitoringFormTest::exportWritesTheEngineTabFile() {
  OpenSites({{"b.test", CountingRecords(3)}, {"a.test", CountingRecords(2)}}, View::kChart);
  const QString exported = Path(QStringLiteral("export.txt"));
  presenter_->file_answers << exported;
  Find<QToolButton>("butExportData")->click();
  QVERIFY(presenter_->messages.isEmpty());
  const RecordingPresenter::FileRequest& request = presenter_->file_requests.last();
  QVERIFY(request.save);
  QCOMPARE(request.request.title, QStringLiteral("Export File"));
  QCOMPARE(request.request.filter, QStringLiteral("Tab Delimited Text File (*.txt)"));
  QCOMPARE(request.request.default_suffix, QStringLiteral("txt"));

  const QString direct = Path(QStringLiteral("direct.txt"));
  TError error;
  engine::save_tab_delimited_file(direct, error);
  QVERIFY(error.IsOk());
  QFile a(exported), b(direct);
  QVERIFY(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
  const QByteArray bytes = a.readAll();
  QVERIFY(bytes.contains("a.test"));
  QCOMPARE(bytes, b.readAll());

  // Cancelling the dialog writes nothing and shows nothing.
  Find<QToolButton>("butExportData")->click();
  QVERIFY(presenter_->messages.isEmpty());
  // An export that cannot be written is reported.
  presenter_->file_answers << Path(QStringLiteral("missing/export.txt"));
  Find<QToolButton>("butExportData")->click();
  QCOMPARE(presenter_->messages.size(), 1);
  QCOMPARE(presenter_->messages[0].caption, QStringLiteral("Status Error"));
}

void MonitoringFormTest::printDrawsTheChartIntoPdf() {
  auto print = [this](const QString& name) {
    presenter_->pdf_path = Path(name);
    Find<QToolButton>("butPrintChart")->click();
    QFile pdf(presenter_->pdf_path);
    return pdf.open(QIODevice::ReadOnly) ? pdf.readAll() : QByteArray();
  };
  // The empty chart prints a blank page.
  const QByteArray blank = print(QStringLiteral("blank.pdf"));
  QVERIFY(blank.startsWith("%PDF"));

  OpenSites({{"a.test", CountingRecords(30)}}, View::kChart);
  const QByteArray chart = print(QStringLiteral("chart.pdf"));
  QVERIFY(chart.startsWith("%PDF"));
  // Grid, axes, labels and series make the page far larger than a blank one.
  QVERIFY2(chart.size() > 2 * blank.size(),
           qPrintable(QStringLiteral("%1 against %2 bytes").arg(chart.size()).arg(blank.size())));
  QCOMPARE(presenter_->print_requests, 2);
  QVERIFY(presenter_->messages.isEmpty());

  // Cancelling the print dialog prints nothing.
  presenter_->pdf_path.clear();
  Find<QToolButton>("butPrintChart")->click();
  QCOMPARE(presenter_->print_requests, 3);
  QVERIFY(presenter_->messages.isEmpty());

  // A printer that cannot be opened is reported.
  QTest::ignoreMessage(QtWarningMsg, "QPainter::begin(): Returned false");
  QVERIFY(print(QStringLiteral("missing/chart.pdf")).isEmpty());
  QCOMPARE(presenter_->messages.size(), 1);
  QCOMPARE(presenter_->messages[0].caption, QStringLiteral("Print"));
}

void MonitoringFormTest::dataFileIsReopenedAfterRestart() {
  const QString path = OpenSites({{"b.test", CountingRecords(3)}, {"a.test", CountingRecords(2)}}, View::kChart);
  const QStringList sites = TreeTexts();
  QCOMPARE(sites.size(), 2);
  DestroyWindow();
  CreateWindow();
  QCOMPARE(Page()->GetDataStoreName(), path);
  QCOMPARE(TreeTexts(), sites);
  QVERIFY(Enabled("butGo"));

  // After "New" nothing is remembered, so the settings keep the old file.
  Find<QToolButton>("butNewData")->click();
  DestroyWindow();
  CreateWindow();
  QCOMPARE(Page()->GetDataStoreName(), path);
  QVERIFY(presenter_->messages.isEmpty());
}

void MonitoringFormTest::chartFollowsTheRecordsOfALiveSeries() {
  AddSite(QStringLiteral("alpha.test"));
  QCOMPARE(Find<QTabWidget>("tabView")->currentIndex(), 1);
  // The chart's point count after every engine message.
  QList<qsizetype> counts;
  bool finished = false;
  connect(main_->Events(), &EngineEvents::MessageHandled, this, [&](quint32 message) {
    counts << Page()->Chart()->Values().size();
    finished |= message == EngineEvents::kAutoProbesFinished;
  });
  presenter_->dialog_script = [](QDialog& dialog) {
    dialog.findChild<QLineEdit*>(QStringLiteral("edtIterations"))->setText(QStringLiteral("3"));
    dialog.findChild<QPushButton*>(QStringLiteral("OKBtn"))->click();
  };
  Find<QPushButton>("butGo")->click();
  QTRY_VERIFY_WITH_TIMEOUT(finished, 60000);
  QTRY_COMPARE(Page()->Chart()->Values().size(), 3);
  QVERIFY(std::is_sorted(counts.begin(), counts.end()));
  QCOMPARE(counts.first(), 0);
  // Each point is labelled with its record's time text, or "failed".
  for (const QString& label : Page()->Chart()->Labels())
    QVERIFY2(label.size() == 24 || label == QLatin1String("failed"), qPrintable(label));
  QVERIFY(presenter_->messages.isEmpty());

  // The points added update by update are those of a fresh read, and the
  // table, shown from the same read, lists the same records.
  BindingMetricPort port;
  client::SiteRecords fresh;
  fresh.Load(port, "alpha.test");
  QCOMPARE(fresh.Records().size(), size_t{3});
  Find<QTabWidget>("tabView")->setCurrentIndex(0);
  QCOMPARE(Page()->TableModel()->RecordCount(), 3);
  for (int i = 0; i < 3; ++i) {
    const client::MetricRecord& record = fresh.Records()[static_cast<size_t>(i)];
    const QString time = QString::fromLatin1(record.time_text.data());
    QCOMPARE(Page()->Chart()->Values()[i], record.ping == -1 ? 0 : record.ping);
    QCOMPARE(Page()->Chart()->Labels()[i], record.ping == -1 ? QStringLiteral("failed") : time);
    QCOMPARE(Cell(i + 1, 0), time);
    QCOMPARE(Cell(i + 1, 1), record.ping == -1 ? QStringLiteral("NA") : QString::number(record.ping));
  }
}

void MonitoringFormTest::backspaceDuringASeriesDeletesTheSiteAndTheSeriesGoesOn() {
  AddSite(QStringLiteral("alpha.test"));
  AddSite(QStringLiteral("beta.test"));
  presenter_->dialog_script = [](QDialog& dialog) {
    dialog.findChild<QPushButton*>(QStringLiteral("OKBtn"))->click();  // 10 rounds
  };
  Find<QPushButton>("butGo")->click();
  QTRY_VERIFY_WITH_TIMEOUT(Enabled("butStop"), 10000);
  Select(QStringLiteral("alpha.test"));
  QTest::keyClick(Find<QTreeWidget>("URLTree"), Qt::Key_Backspace);
  QCOMPARE(TreeTexts(), QStringList{QStringLiteral("beta.test")});
  QCOMPARE(EngineSites(), QStringList{QStringLiteral("beta.test")});
  QVERIFY(presenter_->messages.isEmpty());

  // The series goes on with the site left, under the running arrangement.
  QSignalSpy handled(main_->Events(), &EngineEvents::MessageHandled);
  QTRY_VERIFY_WITH_TIMEOUT(handled.size() > 3, 10000);
  QVERIFY(!Find<QWidget>("butStop")->isHidden() && Enabled("butStop"));
  QVERIFY(Find<QWidget>("butGo")->isHidden());
  for (const char* name : kSixButtons) QVERIFY2(!Enabled(name), name);
  QVERIFY(main_->StatusBar()->PanelText(1).startsWith(QStringLiteral("Test ")));

  Find<QPushButton>("butStop")->click();
  QTRY_VERIFY_WITH_TIMEOUT(!Find<QWidget>("butGo")->isHidden(), 15000);
  for (const char* name : kSixButtons) QVERIFY2(Enabled(name), name);
  QCOMPARE(TreeTexts(), QStringList{QStringLiteral("beta.test")});
}

void MonitoringFormTest::goCancelledOrRefusedStartsNothing() {
  AddSite(QStringLiteral("alpha.test"));
  auto buttons = [this] {
    QStringList state;
    for (const char* name :
         {"butGo", "butStop", "butDeleteURL", "butNewData", "butSaveData", "butExportData", "butNewUrl", "butOpenData"})
      state << QStringLiteral("%1 %2 %3")
                   .arg(QLatin1String(name))
                   .arg(Enabled(name))
                   .arg(Find<QWidget>(name)->isHidden());
    return state;
  };
  const QStringList before = buttons();
  QSignalSpy handled(main_->Events(), &EngineEvents::MessageHandled);

  // Cancel, and "Begin" refused (the dialog stays open) and then cancelled.
  presenter_->dialog_script = [](QDialog& dialog) {
    dialog.findChild<QPushButton*>(QStringLiteral("CancelBtn"))->click();
  };
  Find<QPushButton>("butGo")->click();
  bool stayed_open = false;
  presenter_->dialog_script = [&stayed_open](QDialog& dialog) {
    dialog.findChild<QLineEdit*>(QStringLiteral("edtIterations"))->setText(QStringLiteral("x"));
    dialog.findChild<QPushButton*>(QStringLiteral("OKBtn"))->click();
    stayed_open = dialog.isVisible();
    dialog.findChild<QPushButton*>(QStringLiteral("CancelBtn"))->click();
  };
  Find<QPushButton>("butGo")->click();
  presenter_->dialog_script = nullptr;
  QVERIFY(stayed_open);
  QCOMPARE(MessageTexts(), QStringList{QStringLiteral("Quorvel: 'x' is not a valid integer value")});

  // Nothing started: no engine message comes, and the buttons stay.
  QTest::qWait(300);
  QCOMPARE(handled.size(), 0);
  QCOMPARE(buttons(), before);
  QCOMPARE(main_->StatusBar()->PanelText(1), QString());
}

void MonitoringFormTest::printedTickTextsReadFromThePdf() {
  if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
    QSKIP("pdftotext (poppler-utils) is missing; scripts/install-deps installs it");
  QList<Record> records = CountingRecords(3);
  records[1].ping = -1;  // a failed ping
  OpenSites({{"a.test", records}}, View::kChart);
  presenter_->pdf_path = Path(QStringLiteral("ticks.pdf"));
  Find<QToolButton>("butPrintChart")->click();
  QProcess pdftotext;
  pdftotext.start(QStringLiteral("pdftotext"), {presenter_->pdf_path, QStringLiteral("-")});
  QVERIFY(pdftotext.waitForFinished(10000));
  QCOMPARE(pdftotext.exitCode(), 0);
  const QString text = QString::fromUtf8(pdftotext.readAllStandardOutput());
  // Time line and date line under each point, the year left out; the failed
  // point is labelled as such.
  for (const char* expected : {"03:04:05", "03:04:07", "Fri Jan 02", "failed"})
    QVERIFY2(text.contains(QLatin1String(expected)), qPrintable(expected + QStringLiteral(" in:\n") + text));
  QVERIFY2(!text.contains(QLatin1String("2026")), qPrintable(text));
  QVERIFY(!text.contains(QLatin1String("03:04:06")));
  // The value labels count up from 0 and stay below the scale's top (102
  // and a tenth of it).
  QList<int> values;
  static const QRegularExpression number(QStringLiteral("^\\s*(\\d+)\\s*$"));
  for (const QString& line : text.split(QLatin1Char('\n')))
    if (const auto match = number.match(line); match.hasMatch()) values << match.captured(1).toInt();
  QVERIFY2(values.size() >= 3, qPrintable(text));
  std::sort(values.begin(), values.end());
  QCOMPARE(values.first(), 0);
  QVERIFY(values.last() < 113);
  QCOMPARE(std::adjacent_find(values.begin(), values.end()), values.end());
}

QTEST_MAIN(MonitoringFormTest)
#include "monitoring_form_test.moc"
