// The route iterator's process-wide position: `count` is the hop count of the
// last successful route (the TTL of its last probe) and `cursor` the index of
// the current hop. The shared iterator calls read them for the route kind.
//
// The cursor never moves past count - 1, the position one past the last
// listed hop, so a caller that keeps stepping stays inside the hop table
// (count is at most 255, the table holds 512 hops).
//
// Thread safety: none; used from the caller's thread only, like the hop table.
#ifndef SONDEX_DIAG_ROUTE_CURSOR_H_
#define SONDEX_DIAG_ROUTE_CURSOR_H_

#include <cstdint>

namespace sondex {

struct RouteCursor {
  int32_t cursor = 0;
  int32_t count = 0;
};

RouteCursor &route_cursor();

// True once the cursor stands on count - 1, one past the last hop (at once
// when no route was traced).
inline bool route_is_empty() { return route_cursor().cursor >= route_cursor().count - 1; }
// Steps to the next hop; stays put at the end.
inline void route_next() {
  if (!route_is_empty()) ++route_cursor().cursor;
}
// The number of listed hops, count - 1 (0 when no route was traced).
inline uint16_t route_listed_count() {
  return static_cast<uint16_t>(route_cursor().count > 0 ? route_cursor().count - 1 : 0);
}

}  // namespace sondex

#endif  // SONDEX_DIAG_ROUTE_CURSOR_H_
