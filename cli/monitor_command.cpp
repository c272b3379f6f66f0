#include "monitor_command.h"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <iostream>
#include <optional>

#include "client/event_window.h"
#include "engine_port.h"
#include "metrics_keeper.h"
#include "metrics_server.h"
#include "progress_display.h"
#include "record_lines.h"
#include "site_data.h"
#include "text_escape.h"

namespace quorvel_cli {
namespace {

// SIGINT, SIGTERM, SIGHUP (the terminal or the session went away) and
// SIGPIPE (whoever read --json's lines has gone) held back from every thread
// (the engine's worker inherits the mask) and read from a descriptor
// instead, so the main loop halts the series in order and saves rather than
// being killed in the middle of it.
class HeldSignals {
 public:
  HeldSignals() {
    sigemptyset(&set_);
    sigaddset(&set_, SIGINT);
    sigaddset(&set_, SIGTERM);
    sigaddset(&set_, SIGHUP);
    sigaddset(&set_, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &set_, &former_);
    fd_ = signalfd(-1, &set_, SFD_CLOEXEC);
    if (fd_ < 0) throw CommandError(std::string("cannot watch for signals: ") + std::strerror(errno));
  }
  ~HeldSignals() {
    close(fd_);
    pthread_sigmask(SIG_SETMASK, &former_, nullptr);
  }
  HeldSignals(const HeldSignals &) = delete;
  HeldSignals &operator=(const HeldSignals &) = delete;

  int fd() const { return fd_; }
  // The signal that arrived (0 when none could be read).
  int take() const {
    signalfd_siginfo info{};
    return read(fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info) ? static_cast<int>(info.ssi_signo) : 0;
  }

 private:
  sigset_t set_{};
  sigset_t former_{};
  int fd_ = -1;
};

bool file_exists(const std::string &path) {
  struct stat info {};
  if (stat(path.c_str(), &info) == 0) return true;
  if (errno == ENOENT) return false;
  throw CommandError("cannot reach " + path + ": " + std::strerror(errno));
}

// The largest series the engine runs at once; "until stopped" chains them.
constexpr int kLongestSeries = 65535;

// The series as the main loop follows it.
class Series {
 public:
  // `server`: where the keeper's snapshots are published; null without
  // --listen. `lines`: where every record is written; null without --json.
  Series(const MonitorOptions &options, ProgressDisplay &progress, MetricsServer *server, RecordLines *lines)
      : options_(options), progress_(progress), keeper_(options.rounds), server_(server), lines_(lines) {
    // Only the exporter shows what the loaded records hold.
    if (server_ != nullptr) {
      keeper_.refresh_all();
    } else {
      keeper_.skip_history();
    }
    publish();
  }

  // Acts on one engine event.
  void handle(uint32_t message);
  // The engine's series ended. With rounds 0 a series that measured anything
  // is followed by the next one.
  bool finished() const { return finished_; }
  bool goes_on() const { return options_.rounds == 0 && rounds_in_series_ > 0; }
  // Starts the engine's next series.
  void start();
  int measured() const { return measured_; }
  uint64_t stored_records() const { return keeper_.stored_records(); }
  // Drops the records older than --keep, then saves the data file, if there
  // is one; false (with a note) when it failed.
  bool save();
  // Publishes the keeper's state to the server if it changed since the last
  // time.
  void publish();

 private:
  const MonitorOptions &options_;
  ProgressDisplay &progress_;
  MetricsKeeper keeper_;
  MetricsServer *const server_;  // null without --listen
  RecordLines *const lines_;     // null without --json
  bool changed_ = true;          // the keeper changed since the last publish
  bool finished_ = false;
  int measured_ = 0;
  int probed_in_round_ = 0;
  int rounds_in_series_ = 0;
};

void Series::start() {
  finished_ = false;
  rounds_in_series_ = 0;
  start_auto_probes(options_.rounds == 0 ? kLongestSeries : options_.rounds, options_.wait_minutes,
                    "cannot start the series");
}

void Series::handle(uint32_t message) {
  switch (message) {
    case client::kDataUpdates:
      ++measured_;
      ++probed_in_round_;
      keeper_.record_added();
      changed_ = true;
      if (lines_ != nullptr) lines_->record_added();
      break;
    case client::kResolvingName:
      progress_.resolving();
      break;
    case client::kConnecting:
      progress_.connecting();
      break;
    case client::kRecievingResponses:
      progress_.receiving();
      break;
    case client::kBeginingAProbe:
      probed_in_round_ = 0;
      keeper_.round_began();
      progress_.round_began();
      break;
    case client::kProbeFinished:
      ++rounds_in_series_;
      if (lines_ != nullptr) lines_->round_finished();
      keeper_.round_finished();
      changed_ = true;
      // Served before the round's line is written, so whoever reads the
      // line finds the round in the metrics.
      publish();
      // Saved after every round, so a crash or a power cut loses one round
      // at most.
      save();
      progress_.round_finished(probed_in_round_, keeper_.failed_in_round());
      break;
    case client::kBeginingTraceRoute: {
      const std::string site = current_url();
      progress_.site_began(site);
      if (lines_ != nullptr) lines_->site_began(site);
      break;
    }
    case client::kBeginingAutoProbes:
      keeper_.set_running(true);
      changed_ = true;
      progress_.series_began();
      break;
    case client::kAutoProbesFinished:
      keeper_.set_running(false);
      changed_ = true;
      finished_ = true;
      break;
    default:
      break;
  }
}

bool Series::save() {
  if (options_.data.empty()) return true;
  try {
    if (options_.keep_days > 0) {
      const int64_t oldest_kept = static_cast<int64_t>(time(nullptr)) - int64_t{options_.keep_days} * 86400;
      const uint32_t dropped = drop_records_before(
          oldest_kept, "cannot drop the records older than " + std::to_string(options_.keep_days) + " days");
      if (dropped > 0) {
        keeper_.records_dropped();
        changed_ = true;
      }
    }
    save_file(options_.data, "cannot save " + options_.data);
    return true;
  } catch (const CommandError &error) {
    progress_.note(std::string("quorvel-cli: ") + error.what());
    return false;
  }
}

void Series::publish() {
  if (server_ != nullptr && changed_) server_->publish(keeper_.snapshot());
  changed_ = false;
}

// Loads the data file and schedules the sites; false when there is nothing
// to monitor. A file that does not load or a site the engine refuses ends the
// command with UnusableError: running it again would fail again.
bool prepare(const MonitorOptions &options) {
  if (!options.data.empty()) remove_abandoned_saves(options.data);
  if (!options.data.empty() && file_exists(options.data)) {
    try {
      load_file(options.data, "cannot load " + options.data);
    } catch (const CommandError &error) {
      throw UnusableError(std::string(error.what()) + "; the file is left as it is");
    }
  }
  for (const std::string &site : options.sites) {
    EngineFailure failure;
    if (!schedule_probe(site, &failure) && failure.code != 504) {
      throw UnusableError("cannot monitor " + site + ": " + describe(failure));
    }
  }
  return !list_sites().empty();
}

void print_tables(std::ostream &out) {
  bool first = true;
  for (const std::string &site : list_sites()) {
    if (!first) out << '\n';
    first = false;
    out << terminal_text(site) << '\n';
    print_site_table(read_records(site), out);
  }
}

std::string summary(const MonitorOptions &options, const Series &series) {
  const int measured = series.measured();
  std::string text = std::to_string(measured) + (measured == 1 ? " record" : " records") + " measured";
  if (!options.data.empty()) {
    const size_t sites = list_sites().size();
    text += "; " + options.data + " holds " + std::to_string(series.stored_records()) + " records of " +
            std::to_string(sites) + (sites == 1 ? " site" : " sites");
  }
  return text;
}

}  // namespace

int run_monitor(const MonitorOptions &options) {
  HeldSignals signals;
  Engine engine;
  if (options.simulated) fake_probes();
  if (!prepare(options)) throw UsageError("monitor: no site to monitor: name sites, or a data file that holds some");

  std::optional<MetricsServer> server;
  if (!options.listen.empty()) server.emplace(options.listen, QUORVEL_CLI_VERSION);
  ProgressDisplay progress(options.rounds, isatty(STDERR_FILENO) == 1);
  std::optional<RecordLines> lines;
  if (options.json) lines.emplace(std::cout);
  Series series(options, progress, server ? &*server : nullptr, lines ? &*lines : nullptr);
  // Saving once before measuring shows at once whether the file can be
  // written, rather than after the series.
  if (!series.save()) return kExitFailure;
  series.publish();
  if (server) progress.note("quorvel-cli: serving metrics on " + server->url());

  CliEventPort subscriptions;
  client::EventWindow window(subscriptions);
  if (!window.IsOpen()) throw CommandError("cannot open a window for the engine's events");
  window.Subscribe(client::kEngineEvents);
  subscriptions.check("cannot follow the engine's events");
  series.start();

  int signal_number = 0;
  pollfd watched[2] = {{window.Fd(), POLLIN, 0}, {signals.fd(), POLLIN, 0}};
  while (!series.finished() || series.goes_on()) {
    if (series.finished()) series.start();
    if (poll(watched, 2, -1) < 0 && errno != EINTR) throw CommandError("waiting for the engine failed");
    if ((watched[1].revents & POLLIN) != 0) {
      signal_number = signals.take();
      progress.note(std::string("quorvel-cli: ") + strsignal(signal_number) + ": halting the series");
      halt_auto_probes();
    }
    uint32_t message = 0;
    while (window.Take(&message)) series.handle(message);
    series.publish();
    if (signal_number != 0) break;
  }
  progress.finish();
  window.Cancel(client::kEngineEvents);

  const bool saved = series.save();
  if (lines) {
    lines->finish(signal_number != 0, options.data, saved);
  } else if (options.data.empty() || !saved) {
    // Measurements that could not be saved are written out rather than lost.
    print_tables(std::cout);
  }
  std::cerr << "quorvel-cli: " << (signal_number != 0 ? "halted: " : "") << terminal_text(summary(options, series))
            << std::endl;
  if (!saved) return kExitFailure;
  return signal_number != 0 ? kExitInterrupted : kExitSuccess;
}

}  // namespace quorvel_cli
