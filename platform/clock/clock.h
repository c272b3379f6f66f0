// Time, sleeping and the pseudo-random generator used by the engine.
//
// The engine reads every clock and sleeps through TimeSource so that tests can
// run the monitoring worker on a simulated clock. The real source is installed
// at load; set_time_source(nullptr) restores it.
#ifndef QUORVEL_PLATFORM_CLOCK_H_
#define QUORVEL_PLATFORM_CLOCK_H_

#include <cstdint>
#include <ctime>

namespace platform {

class TimeSource {
 public:
  virtual ~TimeSource() = default;
  // Milliseconds of a monotonic clock with an arbitrary origin.
  virtual int64_t steady_ms() = 0;
  // Calendar time: whole seconds since 1970-01-01 00:00:00 UTC.
  virtual int64_t calendar_seconds() = 0;
  virtual void sleep_ms(uint32_t ms) = 0;
};

// The source in force. Thread-safe to call; replacing the source while
// another thread uses it is the caller's business (tests swap it while no
// worker runs).
TimeSource &time_source();
// Does not take ownership; `source` must outlive its use. nullptr restores
// the real clock.
void set_time_source(TimeSource *source);

inline int64_t steady_ms() { return time_source().steady_ms(); }
inline int64_t calendar_seconds() { return time_source().calendar_seconds(); }
inline void sleep_ms(uint32_t ms) { time_source().sleep_ms(ms); }

// Local broken-down time of `seconds` (respects TZ). False when the C library
// cannot convert it.
bool local_time(int64_t seconds, std::tm *out);
// The seconds since 1970 that the local time `fields` stands for; fields out
// of range are carried, tm_isdst > 0 means daylight-saving time, 0 standard
// time, < 0 lets the time-zone rules choose. False when not representable.
bool make_local_time(const std::tm &fields, int64_t *seconds);

// A per-thread pseudo-random generator giving 0 to 32767, seeded per thread.
void seed_random(uint32_t seed);
int next_random();

}  // namespace platform

#endif  // QUORVEL_PLATFORM_CLOCK_H_
