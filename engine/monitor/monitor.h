// CMonitor: the schedule of monitored sites and the automatic-probe worker.
//
// The scheduled sites are the sites of the metric store; CMonitor keeps no
// list of its own. A series of rounds runs on a worker thread: each round
// probes every site the store held when the round began and stores one
// record per site; between rounds the worker waits the given minutes of the
// steady clock (a change of the system time neither delays nor hurries a
// round), testing about once a second whether to begin the next round and
// every 100 ms whether a halt was asked for. Progress is posted through the
// subscriber table from the worker thread.
//
// The worker never calls the dynamic loader: unloading the library holds the
// loader's lock while it halts the worker and waits for it. The ICMP service
// of a series is therefore loaded by the thread that starts the series and
// released by the thread that joins it, and every wait of the worker (a name
// lookup included) gives up within about 100 ms of a halt, except one ICMP
// echo.
//
// Thread safety: start_worker and halt_worker are called by the exports'
// caller; worker_state, halt_requested and current_site may be called from
// any thread. The worker control's lock guards the state and the thread
// handle only; the store's lock is never taken while it is held.
//
// Lifetime: one engine-wide CMonitor (monitor()), built after the store and
// the subscriber table so that it is destroyed before them; its destructor
// halts a running series and joins the worker thread, so no engine code runs
// once the library is unloaded.
#ifndef SONDEX_MONITOR_MONITOR_H_
#define SONDEX_MONITOR_MONITOR_H_

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "clock.h"
#include "core/address.h"
#include "core/status.h"
#include "diag/pinger.h"
#include "http_session.h"
#include "store/ping_metric.h"

namespace sondex {

// The current calendar time as a record's time stamp.
inline int32_t now_stamp() { return static_cast<int32_t>(platform::calendar_seconds()); }

// The host name a simulated probe shows as the current site; it names no
// real host.
inline constexpr const char kPlaceholderHost[] = "simulated-site.invalid";

class CMonitor {
 public:
  enum class WorkerState { Idle, Running, Halting, Stopped };

  // Starts the worker thread running `monitor`'s worker loop. Throws when
  // the thread cannot be created. Replaceable so tests can make it fail.
  using ThreadStarter = std::thread (*)(CMonitor &monitor);
  static std::thread start_thread(CMonitor &monitor);

  explicit CMonitor(ThreadStarter starter = start_thread) : starter_(starter) {}
  ~CMonitor() { halt_worker(); }
  CMonitor(const CMonitor &) = delete;
  CMonitor &operator=(const CMonitor &) = delete;

  // Schedules a site: an empty entry in the store (504 when present). A null
  // address, one longer than kMaxAddressLength bytes or one holding a control
  // character is refused with 506 "CMonitor" "probe.crack_URL".
  void schedule_probe(const char *address, CStatus &status);
  // Cancels a site with all its records; 502 when it is not scheduled (a
  // null address included).
  void cancel_probe(const char *address, CStatus &status);

  // Starts a series of `rounds` rounds, `minutes` apart. 505 when a series
  // runs, or when no thread can be created (the state is then Stopped).
  void start_worker(int32_t rounds, int32_t minutes, CStatus &status);
  // Asks a running series to halt and blocks, without spinning, until it
  // has stopped and its thread is joined. Returns at once when none runs.
  void halt_worker();
  WorkerState worker_state() const;
  // True while a halt has been asked for and the worker has not stopped;
  // probes that can block for long poll it to give up early.
  bool halt_requested() const { return worker_state() == WorkerState::Halting; }

  // The site being probed, "idle" after each round, empty before the first.
  std::string current_site() const;

  // The probe mode; the worker reads it anew for each site.
  void set_simulated(bool simulated) { simulated_.store(simulated); }
  bool simulated() const { return simulated_.load(); }

  // One real-mode probe of a site in two steps, each filling its part of
  // `record`; a failure is reported in `status`. Worker thread only.
  //
  // ping_step: one ICMP echo to the address's host through a CPinger of its
  // own: hops 0 and the round trip (-1 unanswered) on success, hops and ping
  // 0 when the status is not success; time_stamp in both cases. "http"
  // inside the address but not at its start gives 506 and leaves the record.
  // In a series the pinger uses the series' ICMP service; called on its own
  // it loads the service itself.
  void ping_step(const std::string &address, PingMetric &record, CStatus &status);
  // probe_page: a GET of the address's page (an address without "http" is
  // taken as "http://" followed by it) on port 80 through an HTTP session
  // opened for this probe, over IPv6 when the host is an IPv6 address, when
  // IPv6 is the preferred family, or when this probe's ping step found only
  // IPv6 addresses for the same host (else over IPv4, as ever), timed by on_internet_status; fills time_stamp,
  // find_site, connect, rate and elapsed. 506 for an address it cannot
  // split, 500 when no answer or a status outside 2xx came, 110 when a
  // handle cannot be closed. A halt asked for while the transfer runs
  // abandons it (see page_halted()).
  void probe_page(const std::string &address, PingMetric &record, CStatus &status);
  // The page probe's notification handler: posts resolving_name, connecting
  // and recieving_responses and marks the phase boundaries of find_site and
  // connect. Worker thread only, during probe_page.
  void on_internet_status(platform::HttpStatus what);
  // Whether the last page probe's transfer was abandoned because a halt was
  // asked for; its measurements then describe no page. Worker thread only.
  bool page_halted() const { return page_halted_; }
  // A made-up probe: six pseudo-random measurements and the progress events
  // one second apart; never fails. Worker thread only.
  void simulate_probe(const std::string &address, PingMetric &record, CStatus &status);

  // The page probe's timing: the millisecond mark of the last phase boundary
  // and the phase durations. Zero at load; used by the worker thread only.
  int32_t phase_clock() const { return phase_clock_; }
  const PingMetric &phase_times() const { return phase_times_; }

 private:
  struct WorkerControl {
    mutable std::mutex mutex;
    std::condition_variable stopped;  // signalled when the state becomes Stopped
    WorkerState state = WorkerState::Idle;
    // The counts of the last series started; the worker takes copies.
    int32_t rounds = 1;
    int32_t minutes = 1;
    std::thread thread;  // the last series' thread until joined
  };

  void run_worker();
  // Sleeps `ms` milliseconds, or less when a halt is asked for meanwhile.
  void pause_unless_halted(uint32_t ms);
  // One round over the sites the store holds now; `record` is the worker's
  // record, refilled for each site.
  void run_round(PingMetric &record, CStatus &status);
  // Probes one site in real mode; false when a halt cut it short, so that
  // nothing is stored for it.
  bool probe_real_site(const std::string &address, PingMetric &record, CStatus &status);
  void set_current_site(std::string_view site);
  // Joins a finished thread and releases its series' ICMP service. Caller
  // holds control_.mutex and has seen the state Idle or Stopped.
  void join_finished_locked();

  const ThreadStarter starter_;
  WorkerControl control_;
  // The ICMP service of the current or last series (null when it could not
  // be loaded); unset outside a series. Set before the worker starts and
  // reset after it is joined, both under control_.mutex.
  std::optional<IcmpServiceRef> series_icmp_;
  mutable std::mutex site_mutex_;  // guards current_site_
  std::string current_site_;
  std::atomic<bool> simulated_{false};
  int32_t phase_clock_ = 0;
  PingMetric phase_times_{};
  bool page_halted_ = false;
  // The host that the last ping step reached over IPv6; empty when it went
  // over IPv4 or found no address.
  std::string ipv6_ping_host_;
};

// The engine-wide monitor, alive from library load to unload.
CMonitor &monitor();

}  // namespace sondex

#endif  // SONDEX_MONITOR_MONITOR_H_
