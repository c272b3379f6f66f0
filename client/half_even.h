// Whole-number division rounded to the nearest integer, halves to the even
// neighbour, done in integers so that the halves are exact.
#ifndef QUORVEL_CLIENT_HALF_EVEN_H_
#define QUORVEL_CLIENT_HALF_EVEN_H_

#include <cstdint>

// `numerator` >= 0, `divisor` > 0: 25 / 10 gives 2, 35 / 10 gives 4.
inline int64_t DivideHalfEven(int64_t numerator, int64_t divisor) {
  const int64_t quotient = numerator / divisor;
  const int64_t twice_rest = 2 * (numerator % divisor);
  if (twice_rest > divisor || (twice_rest == divisor && quotient % 2 != 0)) return quotient + 1;
  return quotient;
}

#endif  // QUORVEL_CLIENT_HALF_EVEN_H_
