// PingRun: the iterations of one ping run and their averages, as the ping
// page lists them and quorvel-cli prints them.
//
// A failed iteration adds nothing to the sums but counts in the averages'
// divisor, so the averages are over every iteration asked for; they are
// rounded to the nearest integer, halves to the even neighbour.
//
// Thread safety: one thread at a time.
#ifndef QUORVEL_CLIENT_PING_RUN_H_
#define QUORVEL_CLIENT_PING_RUN_H_

#include <cstdint>

namespace client {

class PingRun {
 public:
  void AddAnswer(int32_t time_ms, int32_t hops);
  void AddFailure();

  int Iterations() const { return iterations_; }
  // 0 before the first iteration.
  int64_t AverageTime() const;
  int64_t AverageHops() const;

 private:
  int iterations_ = 0;
  int64_t time_sum_ = 0;
  int64_t hop_sum_ = 0;
};

}  // namespace client

#endif  // QUORVEL_CLIENT_PING_RUN_H_
