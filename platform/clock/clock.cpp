#include "clock.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "no_destructor.h"

namespace platform {
namespace {

class RealTimeSource final : public TimeSource {
 public:
  int64_t steady_ms() override {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  int64_t calendar_seconds() override { return static_cast<int64_t>(std::time(nullptr)); }
  void sleep_ms(uint32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
};

// Never destroyed: a monitoring worker that the engine halts while it is
// being unloaded still sleeps and reads the clock during static destruction,
// whatever order the objects' destructors run in.
TimeSource &real_source() {
  static NoDestructor<RealTimeSource> source;
  return source.get();
}

// Null while the real source is in force.
std::atomic<TimeSource *> current_source{nullptr};

// The state of the thread's generator; the same linear congruential step as
// the classic C runtime, so a seed gives a repeatable sequence.
thread_local uint32_t random_state = 1;

}  // namespace

TimeSource &time_source() {
  TimeSource *source = current_source.load(std::memory_order_acquire);
  return source ? *source : real_source();
}

void set_time_source(TimeSource *source) { current_source.store(source, std::memory_order_release); }

bool local_time(int64_t seconds, std::tm *out) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  return localtime_r(&t, out) != nullptr;
}

bool make_local_time(const std::tm &fields, int64_t *seconds) {
  std::tm copy = fields;
  // mktime returns -1 both for failure and for 1969-12-31 23:59:59 UTC; the
  // callers only accept times from 1970 on, so -1 is a failure for them.
  const std::time_t t = std::mktime(&copy);
  if (t == static_cast<std::time_t>(-1)) return false;
  *seconds = static_cast<int64_t>(t);
  return true;
}

void seed_random(uint32_t seed) { random_state = seed; }

int next_random() {
  random_state = random_state * 214013u + 2531011u;
  return static_cast<int>((random_state >> 16) & 0x7fffu);
}

}  // namespace platform
