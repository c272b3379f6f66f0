/*
 * Checks PingRun's averages on worked numbers: half-even rounding, failures widening the divisor,
 * and negative times.
 */
#include "client/ping_run.h"

#include <gtest/gtest.h>

namespace client {
namespace {

TEST(PingRunTest, AveragesCountFailedIterationsAndRoundHalvesToEven) {
  PingRun run;
  EXPECT_EQ(run.AverageTime(), 0);
  run.AddAnswer(10, 3);
  run.AddAnswer(15, 4);
  EXPECT_EQ(run.Iterations(), 2);
  EXPECT_EQ(run.AverageTime(), 12);  // 12.5 goes to 12
  EXPECT_EQ(run.AverageHops(), 4);   // 3.5 goes to 4
  run.AddFailure();
  run.AddFailure();
  EXPECT_EQ(run.Iterations(), 4);
  // Two failures make four iterations, so time is 25 / 4 and hops 7 / 4, rounded to nearest.
  EXPECT_EQ(run.AverageTime(), 6);  // 25 / 4 = 6.25
  EXPECT_EQ(run.AverageHops(), 2);  // 7 / 4 = 1.75
}

TEST(PingRunTest, AllFailedGivesZeroAndNegativeTimesRoundDown) {
  PingRun failed;
  failed.AddFailure();
  // One failure leaves zero sums over one iteration, so both averages are 0.
  EXPECT_EQ(failed.AverageTime(), 0);
  EXPECT_EQ(failed.AverageHops(), 0);

  PingRun negative;
  negative.AddAnswer(-3, 0);
  negative.AddAnswer(0, 0);
  EXPECT_EQ(negative.AverageTime(), -2);  // -1.5 goes to -2
}

}  // namespace
}  // namespace client
