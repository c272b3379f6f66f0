// Test helpers for monitoring series: the engine's events by name, read from
// a postbox window subscribed to all ten, and the store's records of a site.
#ifndef SONDEX_MONITOR_SERIES_TESTING_H_
#define SONDEX_MONITOR_SERIES_TESTING_H_

#include <gtest/gtest.h>

#include <chrono>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include "core/inbox_testing.h"
#include "core/subscriber.h"
#include "monitor/monitor.h"
#include "sondex.h"
#include "store/metric_store.h"
#include "store/store_testing.h"

namespace sondex::testing {

using Events = std::vector<std::string>;

inline Events operator+(Events a, const Events &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Subscribes its window to all ten events for its lifetime, under message
// numbers from kFirstMessage on.
class EventLog {
 public:
  static constexpr uint32_t kFirstMessage = 1024;

  EventLog() {
    CStatus status;
    for (int e = 0; e < kEventCount; ++e) {
      subscriber().subscribe(static_cast<Event>(e), inbox_.window(), kFirstMessage + e, status);
    }
    EXPECT_TRUE(status.is_ok());
  }
  ~EventLog() {
    CStatus status;
    for (int e = 0; e < kEventCount; ++e) subscriber().cancel(inbox_.window(), static_cast<Event>(e), status);
  }
  EventLog(const EventLog &) = delete;
  EventLog &operator=(const EventLog &) = delete;

  // The events posted since the last call, by name.
  Events take() {
    static constexpr const char *kNames[kEventCount] = {
        "data_updates",     "resolving_name", "connecting",           "recieving_responses",  "response_recieved",
        "begining_a_probe", "probe_finished", "begining_trace_route", "begining_auto_probes", "auto_probes_finished"};
    Events names;
    for (uint32_t message : inbox_.take_all()) names.push_back(kNames[message - kFirstMessage]);
    return names;
  }

 private:
  Inbox inbox_;
};

// Polls `done` for up to `limit` of real time.
template <typename Done>
bool eventually(Done done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// The sites in the order the worker probes them.

inline void schedule(std::initializer_list<const char *> addresses) {
  for (const char *address : addresses) {
    Status out;
    dll_schedule_probe(address, &out);
    ASSERT_EQ(out.code(), 702) << address;
  }
}

inline void start(uint16_t rounds, uint16_t minutes) {
  Status out;
  dll_start_auto_probes(rounds, minutes, &out);
  ASSERT_EQ(out.code(), 702);
}

// Waits up to `limit` for a series that ends by itself, then joins its
// thread.
inline void finish_series(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  ASSERT_TRUE(eventually([] { return monitor().worker_state() == CMonitor::WorkerState::Stopped; }, limit));
  monitor().halt_worker();
}

}  // namespace sondex::testing

#endif  // SONDEX_MONITOR_SERIES_TESTING_H_
