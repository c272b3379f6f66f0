#include "monitor/monitor.h"

#include <algorithm>
#include <optional>

#include "clock.h"
#include "core/subscriber.h"
#include "store/metric_store.h"

namespace sondex {
namespace {

constexpr char kIdle[] = "idle";
constexpr uint32_t kTestPeriodMs = 1000;  // how often the wait between rounds is tested
constexpr uint32_t kHaltPollMs = 100;     // how often a pause looks for a halt

// After a failed probe step: the six measurements are marked failed, the
// record is stamped with the time of the failure and the failure is cleared,
// so a failing site never ends the series.
void absorb_failure(PingMetric &record, CStatus &status) {
  if (status.is_ok()) return;
  record.fail_measurements();
  record.time_stamp = now_stamp();
  status.reset();
}

// Simulated sites of one round differ by their position in it.
void add_position(PingMetric &record, int32_t position) {
  record.hops += position;
  record.ping += position;
  record.find_site += position;
  record.connect += position;
  record.rate += position;
  record.elapsed += static_cast<uint32_t>(position);
}

}  // namespace

std::thread CMonitor::start_thread(CMonitor &monitor) { return std::thread(&CMonitor::run_worker, &monitor); }

void CMonitor::schedule_probe(const char *address, CStatus &status) {
  if (!acceptable_address(address)) {
    set_bad_address(status);
    return;
  }
  metric_store().add_site(address, status);
}

void CMonitor::cancel_probe(const char *address, CStatus &status) {
  if (address == nullptr) {
    status.set_unknown(kSiteUnknown);
    return;
  }
  metric_store().remove_site(address, status);
}

CMonitor::WorkerState CMonitor::worker_state() const {
  std::lock_guard<std::mutex> lock(control_.mutex);
  return control_.state;
}

void CMonitor::join_finished_locked() {
  // The worker's last act is to set Stopped under the lock, so it never
  // needs the lock again and joining here cannot deadlock.
  if (control_.thread.joinable()) control_.thread.join();
  series_icmp_.reset();
}

void CMonitor::start_worker(int32_t rounds, int32_t minutes, CStatus &status) {
  // Loaded here, on the caller's thread, before the lock is taken: see the
  // class comment. The mode may change during the series, so it is loaded
  // for simulated series too.
  IcmpServiceRef icmp = CPinger::load_icmp_service();
  std::lock_guard<std::mutex> lock(control_.mutex);
  if (control_.state != WorkerState::Idle && control_.state != WorkerState::Stopped) {
    status.set_unknown(kWorkerRunning);
    return;
  }
  join_finished_locked();
  control_.state = WorkerState::Running;
  control_.rounds = rounds;
  control_.minutes = minutes;
  series_icmp_ = std::move(icmp);
  try {
    control_.thread = starter_(*this);
  } catch (...) {
    // No worker exists to ever set Stopped; without this the engine would
    // believe a series runs and every halt would wait forever.
    control_.state = WorkerState::Stopped;
    series_icmp_.reset();
    status.set_unknown(kWorkerRunning);
  }
}

void CMonitor::halt_worker() {
  std::unique_lock<std::mutex> lock(control_.mutex);
  if (control_.state == WorkerState::Running) control_.state = WorkerState::Halting;
  control_.stopped.wait(lock, [this] { return control_.state != WorkerState::Halting; });
  join_finished_locked();
}

std::string CMonitor::current_site() const {
  std::lock_guard<std::mutex> lock(site_mutex_);
  return current_site_;
}

void CMonitor::set_current_site(std::string_view site) {
  std::lock_guard<std::mutex> lock(site_mutex_);
  current_site_.assign(site);
}

void CMonitor::run_worker() {
  CStatus status;
  PingMetric record;  // refilled for each site
  int32_t rounds;
  int64_t interval_ms;
  {
    std::lock_guard<std::mutex> lock(control_.mutex);
    rounds = control_.rounds;
    interval_ms = int64_t{control_.minutes} * 60 * 1000;
  }
  platform::seed_random(static_cast<uint32_t>(platform::calendar_seconds()));
  subscriber().notify(Event::begining_auto_probes);
  // On the steady clock: a system clock set back must not hold the next
  // round for the hour it went back, nor one set forward start it early.
  std::optional<int64_t> last_round_end;  // none: the first round begins at once
  try {
    while (worker_state() == WorkerState::Running && rounds >= 1 && status.is_ok()) {
      if (!last_round_end || platform::steady_ms() - *last_round_end >= interval_ms) {
        run_round(record, status);
        last_round_end = platform::steady_ms();
        set_current_site(kIdle);
        --rounds;
      }
      if (rounds == 0) break;
      pause_unless_halted(kTestPeriodMs);
    }
  } catch (...) {
    // Memory ran out or a thread resource failed: the series ends like any
    // other, so the caller is told and a halt does not wait for ever, rather
    // than the exception ending the whole program.
  }
  subscriber().notify(Event::auto_probes_finished);
  {
    std::lock_guard<std::mutex> lock(control_.mutex);
    control_.state = WorkerState::Stopped;
  }
  control_.stopped.notify_all();
}

void CMonitor::pause_unless_halted(uint32_t ms) {
  for (uint32_t slept = 0; slept < ms && !halt_requested(); slept += kHaltPollMs) {
    platform::sleep_ms(std::min(kHaltPollMs, ms - slept));
  }
}

void CMonitor::run_round(PingMetric &record, CStatus &status) {
  subscriber().notify(Event::begining_a_probe);
  SiteList sites;
  metric_store().list_sites(sites);
  int32_t position = 0;
  for (const std::string &address : sites) {
    if (halt_requested()) break;
    set_current_site(address);
    subscriber().notify(Event::begining_trace_route);
    if (simulated()) {
      simulate_probe(address, record, status);
      add_position(record, position++);
    } else if (!probe_real_site(address, record, status)) {
      break;
    }
    metric_store().add_result(record, address, status);
    // The site was cancelled during the round: its record is dropped, and
    // the rejection must neither spoil the next site's probe nor end the
    // series.
    if (status.code() == kSiteUnknown) status.reset();
    subscriber().notify(Event::response_recieved);
  }
  subscriber().notify(Event::probe_finished);
}

bool CMonitor::probe_real_site(const std::string &address, PingMetric &record, CStatus &status) {
  if (halt_requested()) return false;
  ping_step(address, record, status);
  absorb_failure(record, status);
  if (halt_requested()) return false;
  probe_page(address, record, status);
  // A transfer abandoned for a halt measured no page: nothing is stored,
  // as for a site whose probe a halt interrupts between the steps.
  if (page_halted()) {
    status.reset();
    return false;
  }
  absorb_failure(record, status);
  return true;
}

CMonitor &monitor() {
  // The monitor's worker stores and posts: the store and the subscriber
  // table must outlive it, so they are built first.
  metric_store();
  subscriber();
  static CMonitor instance;
  return instance;
}

}  // namespace sondex
