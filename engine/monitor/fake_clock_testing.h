// Test helper: a simulated clock for the monitoring worker. Sleeping advances
// the simulated time at once, so a series of rounds runs in moments of real
// time while every timing decision of the worker stays observable.
#ifndef SONDEX_MONITOR_FAKE_CLOCK_TESTING_H_
#define SONDEX_MONITOR_FAKE_CLOCK_TESTING_H_

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "clock.h"

namespace sondex::testing {

// Installs itself as the engine's time source for its lifetime; destroy it
// only while no worker runs.
class FakeClock final : public platform::TimeSource {
 public:
  // Calendar seconds at simulated time 0.
  static constexpr int64_t kStartSeconds = 1'600'000'000;
  // Runs on the sleeping thread for each sleep, before the time advances;
  // `index` counts the sleeps from 0.
  using SleepHook = std::function<void(size_t index)>;

  FakeClock() { platform::set_time_source(this); }
  ~FakeClock() override { platform::set_time_source(nullptr); }
  FakeClock(const FakeClock &) = delete;
  FakeClock &operator=(const FakeClock &) = delete;

  // Set only while no worker runs.
  void on_sleep(SleepHook hook) { hook_ = std::move(hook); }

  int64_t steady_ms() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return now_ms_;
  }
  int64_t calendar_seconds() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return kStartSeconds + now_ms_ / 1000 + calendar_shift_;
  }
  void sleep_ms(uint32_t ms) override {
    size_t index;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      index = sleeps_.size();
      sleeps_.push_back(ms);
    }
    if (hook_) hook_(index);
    std::lock_guard<std::mutex> lock(mutex_);
    now_ms_ += ms;
  }

  // Sets the calendar clock forward (back, when negative) by `seconds` while
  // the steady clock runs on, as setting the system time does.
  void shift_calendar(int64_t seconds) {
    std::lock_guard<std::mutex> lock(mutex_);
    calendar_shift_ += seconds;
  }

  // Every sleep asked for so far, in milliseconds.
  std::vector<uint32_t> sleeps() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return sleeps_;
  }

 private:
  mutable std::mutex mutex_;
  int64_t now_ms_ = 0;
  int64_t calendar_shift_ = 0;
  std::vector<uint32_t> sleeps_;
  SleepHook hook_;
};

}  // namespace sondex::testing

#endif  // SONDEX_MONITOR_FAKE_CLOCK_TESTING_H_
