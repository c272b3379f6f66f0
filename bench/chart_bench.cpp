// The chart over a site of 100,000 records: building the series from the
// engine and drawing it, one scroll step and one mouse move during a drag
// (each drawn and painted), and printing every point to a PDF page.
// Runs offscreen unless QT_QPA_PLATFORM says otherwise.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPrinter>
#include <QScrollBar>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "binding/client_ports.h"
#include "binding/engine_binding.h"
#include "chart/chart.h"
#include "chart/chart_series.h"
#include "chart/metrics_file_testing.h"

namespace {

constexpr int kRecords = 100000;
const QString kSite = QStringLiteral("www.example.org");

// The engine holding one site of kRecords records, read once, and a chart of
// them on a shown panel of the monitoring page's size.
struct Fixture {
  QTemporaryDir dir;
  QWidget panel;
  TChart *chart = nullptr;
  BindingMetricPort port;
  client::SiteRecords site;

  Fixture() {
    QList<chart_testing::Record> records;
    records.reserve(kRecords);
    for (int i = 0; i < kRecords; ++i) {
      chart_testing::Record record;
      record.time_stamp = 1700000000 + 60 * i;
      record.ping = i % 50 == 7 ? -1 : 20 + (i * 37) % 400;
      records.append(record);
    }
    const QString path = dir.filePath(QStringLiteral("sites.qvl"));
    TError error;
    engine::initialize(error);
    if (!chart_testing::WriteMetricsFile(path, {{kSite.toUtf8(), records}})) Fail("writing the data file");
    engine::load_file(path, error);
    if (!error.IsOk()) Fail(error.Text());
    panel.resize(760, 330);
    chart = new TChart(&panel);
    chart->FitToParent();
    panel.show();
    site.Load(port, kSite.toStdString());
    ShowSeries(*chart, site, 0);
    if (chart->Values().size() != kRecords) Fail(QStringLiteral("series incomplete"));
  }
  ~Fixture() {
    TError error;
    engine::finalize(error);
  }

  QWidget *Surface() const { return chart->findChild<QWidget *>(QStringLiteral("GraphSurface")); }

  [[noreturn]] static void Fail(const QString &what) {
    std::fprintf(stderr, "chart_bench: %s\n", qPrintable(what));
    std::exit(1);
  }
};

Fixture &Shared() {
  static Fixture fixture;
  return fixture;
}

void SendMouse(QWidget *surface, QEvent::Type type, QPoint at) {
  QMouseEvent event(type, at, surface->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                    type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(surface, &event);
}

void BM_ShowSeriesAndRedraw(benchmark::State &state) {
  Fixture &f = Shared();
  for (auto _ : state) ShowSeries(*f.chart, f.site, 0);
  state.counters["points"] = static_cast<double>(f.chart->Values().size());
}
BENCHMARK(BM_ShowSeriesAndRedraw)->Unit(benchmark::kMillisecond);

// One step of the scroll bar: the chart drawn anew and the surface painted.
void BM_ScrollStep(benchmark::State &state) {
  Fixture &f = Shared();
  auto *bar = f.chart->findChild<QScrollBar *>(QStringLiteral("ScrollBar"));
  int position = 0;
  for (auto _ : state) {
    position = position >= bar->maximum() ? 0 : position + 1;
    bar->setValue(position);
    f.Surface()->repaint();
  }
}
BENCHMARK(BM_ScrollStep)->Unit(benchmark::kMicrosecond);

// A mouse move during a drag: both readouts, the crosshair moved, the
// surface painted.
void BM_MouseMoveWhileDragging(benchmark::State &state) {
  Fixture &f = Shared();
  QWidget *surface = f.Surface();
  SendMouse(surface, QEvent::MouseButtonPress, QPoint(100, 100));
  int x = 0;
  for (auto _ : state) {
    x = (x + 7) % surface->width();
    SendMouse(surface, QEvent::MouseMove, QPoint(x, 40 + x % 150));
    surface->repaint();
  }
  SendMouse(surface, QEvent::MouseButtonRelease, QPoint(x, 40));
}
BENCHMARK(BM_MouseMoveWhileDragging)->Unit(benchmark::kMicrosecond);

// All the points on one PDF page, the file written.
void BM_PrintToPdf(benchmark::State &state) {
  Fixture &f = Shared();
  const QString path = f.dir.filePath(QStringLiteral("chart.pdf"));
  for (auto _ : state) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    QPainter painter(&printer);
    QRect page = printer.pageLayout().paintRectPixels(printer.resolution());
    page.moveTo(0, 0);
    f.chart->DrawOnCanvas(painter, page);
    painter.end();
  }
}
BENCHMARK(BM_PrintToPdf)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
