/*
 * Holds the one process-wide route cursor, built on its first use.
 */
#include "diag/route_cursor.h"

namespace sondex {

RouteCursor &route_cursor() {
  static RouteCursor state;
  return state;
}

}  // namespace sondex
