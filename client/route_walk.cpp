/*
 * Walks the route iterator hop by hop up to the limit, handing each read hop over before a failed
 * read ends the walk.
 */
#include "client/route_walk.h"

namespace client {

bool WalkRoute(RoutePort& port, int limit, const std::function<void(int number, const Hop& hop)>& on_hop) {
  bool at_end = false;
  for (int number = 1; number <= limit; ++number) {
    if (!port.AtEnd(&at_end)) return false;
    if (at_end) return true;
    Hop hop;
    const bool read = port.ReadHop(&hop);
    on_hop(number, hop);
    if (!read || !port.NextHop()) return false;
  }
  return true;
}

}  // namespace client
