// The monitoring page under load, in the whole main window (offscreen unless
// QT_QPA_PLATFORM says otherwise).
//
//   monitoring_page fill [RUNS]
//       FillTable of a site with 100,000 records, RUNS times (default 20):
//       fastest, median and slowest, and the table's next paint.
//   monitoring_page series [SPEED]
//       A simulated series of 20 sites over 60 rounds, with the table page
//       showing the selected site, which holds 100,000 records loaded from a
//       file and is probed too. The engine's clock runs SPEED times faster
//       than real time (default 20; 1 is real time, an hour). Reports the
//       longest time the user-interface thread was busy in one go (the
//       longest gap between ticks of a 1 ms timer) and how long the engine's
//       messages waited between being posted and being handled.
#include <poll.h>
#include <time.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "binding/engine_binding.h"
#include "clock.h"
#include "common/presenter_testing.h"
#include "monitor/data_file_testing.h"
#include "monitor/metric_table_model.h"
#include "monitor/monitoring_form.h"
#include "services/engine_events.h"
#include "shell/main_form.h"
#include "shell/program.h"
#include "shell/settings_file.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kLargeSite = 100000;
constexpr int kSites = 20;
constexpr int kRounds = 60;

double Milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Processor time of the calling thread, in milliseconds: unlike the wall
// clock, it does not grow when other programs share the processor.
double ThreadCpuMilliseconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

void PrintSpread(const char *what, std::vector<double> values) {
  std::sort(values.begin(), values.end());
  std::printf("%s: fastest %.1f ms, median %.1f ms, slowest %.1f ms\n", what, values.front(), values[values.size() / 2],
              values.back());
}

// The engine's clock, running `speed` times faster than real time from the
// moment it is made; sleeps shrink by the same factor.
class FastClock final : public platform::TimeSource {
 public:
  explicit FastClock(int speed) : speed_(speed), start_(Clock::now()), start_seconds_(std::time(nullptr)) {}
  int64_t steady_ms() override {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start_).count() * speed_;
  }
  int64_t calendar_seconds() override { return start_seconds_ + steady_ms() / 1000; }
  void sleep_ms(uint32_t ms) override {
    std::this_thread::sleep_for(std::chrono::microseconds(int64_t{ms} * 1000 / speed_));
  }

 private:
  const int speed_;
  const Clock::time_point start_;
  const int64_t start_seconds_;
};

// The whole program's windows, as main.cpp makes them, with a presenter
// that answers for the user.
struct ProgramForBench {
  QTemporaryDir dir;
  RecordingPresenter presenter;
  Program program{SettingsFile(dir.filePath(QStringLiteral("quorvel.ini")))};
  TMainForm *main = program.MainWindow();

  ProgramForBench() {
    engine::fake_probes();
    main->show();
    main->findChild<QTabWidget *>(QStringLiteral("TabbedNotebook1"))->setCurrentIndex(1);
    main->findChild<QTabWidget *>(QStringLiteral("tabView"))->setCurrentIndex(0);
  }
  TMonitoringForm &Page() const { return *main->MonitoringPage(); }

  // Opens a file of `sites` sites and selects "site0.test", which holds
  // `large` records.
  bool OpenSites(int sites, int large) {
    QList<chart_testing::Site> contents;
    for (int i = 0; i < sites; ++i)
      contents.append({QByteArray("site") + QByteArray::number(i) + ".test",
                       i == 0 ? CountingRecords(large) : QList<chart_testing::Record>()});
    const QString path = dir.filePath(QStringLiteral("sites.qvl"));
    if (!chart_testing::WriteMetricsFile(path, contents)) return false;
    Page().OpenDataFile(path);
    for (const RecordingPresenter::Message &message : presenter.messages)
      std::fprintf(stderr, "%s: %s\n", qPrintable(message.caption), qPrintable(message.text));
    auto *tree = main->findChild<QTreeWidget *>(QStringLiteral("URLTree"));
    const QList<QTreeWidgetItem *> large_site = tree->findItems(QStringLiteral("site0.test"), Qt::MatchExactly);
    if (large_site.size() != 1) return false;
    tree->setCurrentItem(large_site.first());
    return presenter.messages.isEmpty() && Page().TableModel()->RecordCount() == large;
  }
};

int Fill(int runs) {
  ProgramForBench program;
  if (!program.OpenSites(1, kLargeSite)) {
    std::fprintf(stderr, "cannot open the sample file\n");
    return 1;
  }
  QTableView *grid = program.main->findChild<QTableView *>(QStringLiteral("URLGrid"));
  if (!grid->isVisible()) {
    std::fprintf(stderr, "the table is not on show\n");
    return 1;
  }
  std::vector<double> fill, fill_cpu, paint;
  for (int run = 0; run < runs; ++run) {
    const double cpu = ThreadCpuMilliseconds();
    const Clock::time_point start = Clock::now();
    program.Page().FillTable(QStringLiteral("site0.test"));
    const Clock::time_point filled = Clock::now();
    fill_cpu.push_back(ThreadCpuMilliseconds() - cpu);
    grid->grab();  // paints the rows on show, reading their texts
    fill.push_back(Milliseconds(filled - start));
    paint.push_back(Milliseconds(Clock::now() - filled));
  }
  std::printf("FillTable of %d records, %d runs\n", kLargeSite, runs);
  PrintSpread("  wall clock", fill);
  PrintSpread("  processor time of the thread", fill_cpu);
  PrintSpread("a paint of the table after it", paint);
  return 0;
}

// Timestamps each engine message as it is posted, through a window of its
// own subscribed to the same events under the same numbers.
class PostLog {
 public:
  struct Entry {
    uint32_t message;
    Clock::time_point at;
  };

  PostLog() : window_(postbox_open()) {
    TError error;
    const uint32_t first = EngineEvents::kDataUpdates;
    engine::subscribe_to_data_updates(window_, first, error);
    engine::subscribe_to_response_recieved(window_, first + 1, error);
    engine::subscribe_to_resolving_name(window_, first + 2, error);
    engine::subscribe_to_connecting(window_, first + 3, error);
    engine::subscribe_to_recieving_responses(window_, first + 4, error);
    engine::subscribe_to_begining_a_probe(window_, first + 5, error);
    engine::subscribe_to_probe_finished(window_, first + 6, error);
    engine::subscribe_to_begining_trace_route(window_, first + 7, error);
    engine::subscribe_to_begining_auto_probes(window_, first + 8, error);
    engine::subscribe_to_auto_probes_finished(window_, first + 9, error);
    reader_ = std::thread([this] { Read(); });
  }
  ~PostLog() {
    stop_ = true;
    reader_.join();
    postbox_close(window_);
  }
  std::vector<Entry> Entries() {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_;
  }

 private:
  void Read() {
    pollfd fd{postbox_fd(window_), POLLIN, 0};
    while (!stop_) {
      if (poll(&fd, 1, 50) <= 0) continue;
      const Clock::time_point now = Clock::now();
      uint32_t message = 0;
      std::lock_guard<std::mutex> lock(mutex_);
      while (postbox_take(window_, &message, nullptr, nullptr) == 1) entries_.push_back({message, now});
    }
  }

  postbox_window window_;
  std::thread reader_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<Entry> entries_;
};

int Series(int speed) {
  FastClock clock(speed);
  platform::set_time_source(&clock);
  int status = 0;
  {
    ProgramForBench program;
    if (!program.OpenSites(kSites, kLargeSite)) {
      std::fprintf(stderr, "cannot open the sample file\n");
      return 1;
    }
    PostLog posts;
    std::vector<PostLog::Entry> handled;
    bool finished = false;
    QObject::connect(program.main->Events(), &EngineEvents::MessageHandled, [&](quint32 message) {
      handled.push_back({message, Clock::now()});
      if (message == EngineEvents::kAutoProbesFinished) finished = true;
    });

    // The longest stretch without a tick of a 1 ms timer is the longest
    // time the thread was busy in one go; the processor time the thread
    // used in that stretch tells its own work from waiting for a processor
    // that other programs held.
    Clock::duration longest_busy{};
    double longest_busy_cpu = 0, most_cpu = 0;
    Clock::time_point last_tick = Clock::now();
    double last_tick_cpu = ThreadCpuMilliseconds();
    QTimer ticker;
    const Clock::time_point start = Clock::now();
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
      const Clock::time_point now = Clock::now();
      const double cpu = ThreadCpuMilliseconds();
      if (now - last_tick > longest_busy) {
        longest_busy = now - last_tick;
        longest_busy_cpu = cpu - last_tick_cpu;
      }
      most_cpu = std::max(most_cpu, cpu - last_tick_cpu);
      last_tick = now;
      last_tick_cpu = cpu;
    });

    program.presenter.dialog_script = [](QDialog &dialog) {
      dialog.findChild<QLineEdit *>(QStringLiteral("edtIterations"))->setText(QString::number(kRounds));
      dialog.findChild<QPushButton *>(QStringLiteral("OKBtn"))->click();
    };
    ticker.start(1);
    last_tick = Clock::now();
    last_tick_cpu = ThreadCpuMilliseconds();
    program.main->findChild<QPushButton *>(QStringLiteral("butGo"))->click();
    while (!finished) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    ticker.stop();
    const Clock::time_point end = Clock::now();

    // Both windows receive the same messages in the same order.
    const std::vector<PostLog::Entry> posted = posts.Entries();
    const size_t count = std::min(posted.size(), handled.size());
    std::vector<double> lags;
    for (size_t i = 0; i < count; ++i) {
      if (posted[i].message != handled[i].message) {
        std::fprintf(stderr, "message %zu: posted %u, handled %u\n", i, posted[i].message, handled[i].message);
        status = 1;
        break;
      }
      lags.push_back(Milliseconds(handled[i].at - posted[i].at));
    }
    std::sort(lags.begin(), lags.end());
    const int records = program.Page().TableModel()->RecordCount();
    std::printf("series of %d sites over %d rounds at %dx real time: %.1f s, %zu messages posted, %zu handled\n",
                kSites, kRounds, speed, Milliseconds(end - start) / 1000, posted.size(), handled.size());
    std::printf("selected site's table at the end: %d records\n", records);
    std::printf("longest stretch between ticks of the user-interface thread: %.1f ms (%.1f ms of it on a processor)\n",
                Milliseconds(longest_busy), longest_busy_cpu);
    std::printf("most processor time the user-interface thread used between two ticks: %.1f ms\n", most_cpu);
    if (!lags.empty())
      std::printf("message lag, posted to handled: median %.1f ms, 99th percentile %.1f ms, longest %.1f ms\n",
                  lags[lags.size() / 2], lags[lags.size() * 99 / 100], lags.back());
    if (records != kLargeSite + kRounds) status = 1;
  }
  platform::set_time_source(nullptr);
  return status;
}

}  // namespace

int main(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  const QStringList arguments = QApplication::arguments();
  const QString mode = arguments.value(1);
  const int number = arguments.value(2).toInt();
  if (mode == QLatin1String("fill")) return Fill(number > 0 ? number : 20);
  if (mode == QLatin1String("series")) return Series(number > 0 ? number : 20);
  std::fprintf(stderr, "usage: monitoring_page fill [RUNS] | series [SPEED]\n");
  return 2;
}
