/*
 * Accumulates ping times and hops per iteration; a failure only raises the iteration count, which
 * divides both sums with half-even rounding.
 */
#include "client/ping_run.h"

#include "client/half_even.h"

namespace client {

void PingRun::AddAnswer(int32_t time_ms, int32_t hops) {
  ++iterations_;
  time_sum_ += time_ms;
  hop_sum_ += hops;
}

void PingRun::AddFailure() { ++iterations_; }

int64_t PingRun::AverageTime() const { return iterations_ > 0 ? DivideHalfEven(time_sum_, iterations_) : 0; }

int64_t PingRun::AverageHops() const { return iterations_ > 0 ? DivideHalfEven(hop_sum_, iterations_) : 0; }

}  // namespace client
