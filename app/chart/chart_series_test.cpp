/*
 * Tests ShowSeries and AppendSeries against the engine. Each test writes a metrics file with
 * chart_testing, loads it into the engine and reads a site through client::SiteRecords and a
 * BindingMetricPort. It then checks the chart's values, labels, unit and title. One chart on a
 * fixed-size panel serves every test; init restarts the engine and leaves an old unit, title and
 * point on the chart, so each test also shows what ShowSeries replaces.
 */
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>
#include <ctime>

#include "binding/client_ports.h"
#include "binding/engine_binding.h"
#include "chart/chart.h"
#include "chart/chart_series.h"
#include "chart/metrics_file_testing.h"

using chart_testing::Record;
using chart_testing::Site;

namespace {

constexpr int64_t kStart = 1700000000;  // Tue Nov 14 22:13:20 2023 UTC
// All bits set in the unsigned elapsed field, the failure mark for elapsed time.
constexpr uint32_t kFailedElapsed = 0xffffffffu;

Record At(int minute) {
  Record record;
  // Records a minute apart, so their time texts differ only in the minutes.
  record.time_stamp = kStart + 60 * minute;
  return record;
}

// One record per value, the values in `field`, a minute apart.
template <typename T>
QList<Record> RecordsOf(T Record::*field, const QList<T>& values) {
  QList<Record> records;
  for (qsizetype i = 0; i < values.size(); ++i) {
    Record record = At(static_cast<int>(i));
    // The pointer to member picks which field gets the value; the other fields keep Record's
    // defaults.
    record.*field = values[i];
    records.append(record);
  }
  return records;
}

}  // namespace

class ChartSeriesTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void cleanupTestCase();
  void init();

  void PingSeriesMarksTheFailedProbe();
  void EachKindChartsItsField_data();
  void EachKindChartsItsField();
  void KindOutsideTheListKeepsTheTitlesAndAddsNoPoints();
  void SiteWithoutRecordsGivesAnEmptyTitledChart();
  void ANewReadAddsOnlyTheRecordsAddedSince();

 private:
  void Load(const QList<Site>& sites);
  // Reads `site` from the engine and shows `kind` of it.
  void Show(const QString& site, int kind);

  QTemporaryDir dir_;
  QWidget* panel_ = nullptr;
  TChart* chart_ = nullptr;
};

void ChartSeriesTest::initTestCase() {
  // Time texts in a known zone.
  qputenv("TZ", "UTC");
  // tzset re-reads TZ so that later local-time conversions in this process use UTC.
  tzset();
  QVERIFY(dir_.isValid());
  TError error;
  engine::initialize(error);
  QVERIFY2(error.IsOk(), qPrintable(error.Text()));
  panel_ = new QWidget;
  // A fixed size, so FitToParent gives the surface a real width: AddPoint reads it, and the pixel
  // check needs a non-empty image.
  panel_->resize(336, 308);
  chart_ = new TChart(panel_);
  chart_->FitToParent();
}

void ChartSeriesTest::cleanupTestCase() {
  delete panel_;
  TError error;
  engine::finalize(error);
}

// Every test starts from an empty engine and a chart of another site's series.
void ChartSeriesTest::init() {
  TError error;
  engine::finalize(error);
  engine::initialize(error);
  QVERIFY2(error.IsOk(), qPrintable(error.Text()));
  chart_->SetUnitText(QStringLiteral("old unit"));
  chart_->SetTitleText(QStringLiteral("old title"));
  // A leftover point that ShowSeries must clear.
  chart_->AddPoint(QStringLiteral("old"), 7);
}

void ChartSeriesTest::Load(const QList<Site>& sites) {
  const QString path = dir_.filePath(QStringLiteral("sites.qvl"));
  QVERIFY(chart_testing::WriteMetricsFile(path, sites));
  TError error;
  engine::load_file(path, error);
  QVERIFY2(error.IsOk(), qPrintable(error.Text()));
}

void ChartSeriesTest::Show(const QString& site, int kind) {
  BindingMetricPort port;
  client::SiteRecords records;
  // Each call reads the site afresh from the engine.
  records.Load(port, site.toStdString());
  ShowSeries(*chart_, records, kind);
}

void ChartSeriesTest::PingSeriesMarksTheFailedProbe() {
  Load({{"www.example.org", RecordsOf(&Record::ping, {120, -1, 80})}});
  Show(QStringLiteral("www.example.org"), 0);
  // The -1 probe becomes 0 and its label "failed"; the other two keep their times, two minutes
  // apart.
  QCOMPARE(chart_->Values(), QList<int32_t>({120, 0, 80}));
  QCOMPARE(chart_->Labels(), QStringList({QStringLiteral("Tue Nov 14 22:13:20 2023"), QStringLiteral("failed"),
                                          QStringLiteral("Tue Nov 14 22:15:20 2023")}));
  QCOMPARE(chart_->UnitText(), QStringLiteral("milliseconds"));
  QCOMPARE(chart_->TitleText(), QStringLiteral("Ping Times (www.example.org)"));
  // The chart was redrawn: the lime ground shows between the grid lines.
  QCOMPARE(chart_->SurfaceImage().pixelColor(5, 5), QColor(0, 255, 0));
}

void ChartSeriesTest::EachKindChartsItsField_data() {
  QTest::addColumn<int>("kind");
  QTest::addColumn<QList<Record>>("records");
  QTest::addColumn<QList<int32_t>>("values");
  QTest::addColumn<QList<int>>("failed");
  QTest::addColumn<QString>("unit");
  QTest::addColumn<QString>("title");

  // A find_site of 0 is a real value; only the -1 at index 1 is marked failed. The site is named
  // s, hence "(s)" in every title.
  QTest::newRow("find site") << 1 << RecordsOf(&Record::find_site, {30, -1, 0}) << QList<int32_t>{30, 0, 0}
                             << QList<int>{1} << "milliseconds"
                             << "Time Taken to Find Web Site (s)";
  QTest::newRow("connect") << 2 << RecordsOf(&Record::connect, {41, 9}) << QList<int32_t>{41, 9} << QList<int>{}
                           << "milliseconds"
                           << "Time Taken to Connect to Web Server (s)";
  // Only -1 is a failure; other negative values are charted as they are.
  QTest::newRow("rate") << 3 << RecordsOf(&Record::rate, {5000, -1, 70000, -2}) << QList<int32_t>{5000, 0, 70000, -2}
                        << QList<int>{1} << "bytes/second"
                        << "Web Page Download Rate (s)";
  // Whole seconds, halves to the even neighbour; the failure test comes
  // before the scaling.
  QTest::newRow("elapsed") << 4
                           << RecordsOf(&Record::elapsed,
                                        {2400u, 3600u, 1500u, 2500u, 499u, 500u, 501u, kFailedElapsed, 4294967294u})
                           << QList<int32_t>{2, 4, 2, 2, 0, 0, 1, 0, 4294967} << QList<int>{7} << "seconds"
                           << "Total Elasped Time (web page download - text only) (s)";
}

void ChartSeriesTest::EachKindChartsItsField() {
  QFETCH(int, kind);
  QFETCH(QList<Record>, records);
  QFETCH(QList<int32_t>, values);
  QFETCH(QList<int>, failed);
  QFETCH(QString, unit);
  QFETCH(QString, title);
  Load({{"s", records}});
  Show(QStringLiteral("s"), kind);
  QCOMPARE(chart_->Values(), values);
  QCOMPARE(chart_->Labels().size(), values.size());
  for (int i = 0; i < values.size(); ++i) {
    const QString label = chart_->Labels()[i];
    // Exactly the listed indexes carry "failed"; every other label is a 24-character time text.
    QCOMPARE(label == QStringLiteral("failed"), failed.contains(i));
    if (!failed.contains(i)) QCOMPARE(label.size(), 24);
  }
  QCOMPARE(chart_->UnitText(), unit);
  QCOMPARE(chart_->TitleText(), title);
}

void ChartSeriesTest::KindOutsideTheListKeepsTheTitlesAndAddsNoPoints() {
  Load({{"s", RecordsOf(&Record::ping, {1, 2, 3})}});
  // One kind on each side of the table's range.
  for (int kind : {-1, 5}) {
    // The "old" point from init is cleared even though no new points come in.
    Show(QStringLiteral("s"), kind);
    QVERIFY(chart_->Values().isEmpty());
    QVERIFY(chart_->Labels().isEmpty());
    QCOMPARE(chart_->UnitText(), QStringLiteral("old unit"));
    QCOMPARE(chart_->TitleText(), QStringLiteral("old title"));
  }
}

void ChartSeriesTest::SiteWithoutRecordsGivesAnEmptyTitledChart() {
  Load({{"quiet.example", {}}});
  Show(QStringLiteral("quiet.example"), 3);
  QVERIFY(chart_->Values().isEmpty());
  QCOMPARE(chart_->UnitText(), QStringLiteral("bytes/second"));
  QCOMPARE(chart_->TitleText(), QStringLiteral("Web Page Download Rate (quiet.example)"));

  // The page's "none" is a site the engine does not know.
  Show(QStringLiteral("none"), 0);
  QVERIFY(chart_->Values().isEmpty());
  QCOMPARE(chart_->TitleText(), QStringLiteral("Ping Times (none)"));
}

// A refresh reads only what the engine added to the site and the chart
// makes points only for it; a site that lost records is read afresh.
void ChartSeriesTest::ANewReadAddsOnlyTheRecordsAddedSince() {
  const QList<Record> first = RecordsOf(&Record::ping, {10, -1});
  Load({{"s", first}});
  BindingMetricPort port;
  client::SiteRecords records;
  records.Load(port, "s");
  // The chart now holds the first two records' points.
  ShowSeries(*chart_, records, 0);
  QCOMPARE(records.Update(port), size_t{2});
  QCOMPARE(records.Records().size(), size_t{2});

  const auto restart = [] {
    TError error;
    engine::finalize(error);
    engine::initialize(error);
    QVERIFY2(error.IsOk(), qPrintable(error.Text()));
  };
  const QList<Record> grown = RecordsOf(&Record::ping, {10, -1, 30, 40});
  restart();
  Load({{"s", grown}});
  QCOMPARE(records.Update(port), size_t{2});
  QCOMPARE(records.Records().size(), size_t{4});
  QCOMPARE(records.Records()[3].ping, 40);
  // First is 2, the records already charted, so only 30 and 40 become new points, and 10 and
  // "failed" remain from ShowSeries.
  AppendSeries(*chart_, records, 0, 2);
  QCOMPARE(chart_->Values(), QList<int32_t>({10, 0, 30, 40}));
  QCOMPARE(chart_->Labels()[1], QStringLiteral("failed"));
  QCOMPARE(chart_->Labels()[3], QStringLiteral("Tue Nov 14 22:16:20 2023"));
  QCOMPARE(chart_->TitleText(), QStringLiteral("Ping Times (s)"));

  restart();
  Load({{"s", RecordsOf(&Record::ping, {70})}});
  // The engine now holds fewer records for s than were read, so the records are replaced by the
  // single one it has.
  QCOMPARE(records.Update(port), size_t{0});
  QCOMPARE(records.Records().size(), size_t{1});
  QCOMPARE(records.Records()[0].ping, 70);

  // A site the engine no longer knows holds what it held.
  restart();
  QCOMPARE(records.Update(port), size_t{1});
  QCOMPARE(port.Error().GetCode(), 502);
  // Loading the unknown site again empties the records.
  records.Load(port, "s");
  QVERIFY(records.Records().empty());
}

QTEST_MAIN(ChartSeriesTest)
#include "chart_series_test.moc"
