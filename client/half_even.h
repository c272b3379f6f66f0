// Whole-number division rounded to the nearest integer, halves to the even
// neighbour, done in integers so that the halves are exact.
#ifndef QUORVEL_CLIENT_HALF_EVEN_H_
#define QUORVEL_CLIENT_HALF_EVEN_H_

#include <cstdint>

// `divisor` > 0: 25 / 10 gives 2, 35 / 10 gives 4, -25 / 10 gives -2. Used
// for the ping page's averages and the chart's seconds and scale.
inline int64_t DivideHalfEven(int64_t numerator, int64_t divisor) {
  int64_t quotient = numerator / divisor;
  int64_t rest = numerator % divisor;
  if (rest < 0) {  // floor division, so that 0 <= rest < divisor
    rest += divisor;
    --quotient;
  }
  if (2 * rest > divisor || (2 * rest == divisor && quotient % 2 != 0)) ++quotient;
  return quotient;
}

#endif  // QUORVEL_CLIENT_HALF_EVEN_H_
