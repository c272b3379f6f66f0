// WalkRoute: the hops of a trace as the route page lists them and
// quorvel-cli prints them, read through a RoutePort that each front end
// implements over the engine's route iterator. The trace is started apart
// from the walk, since the route page traces before it reads its hop limit.
//
// Thread safety: one thread at a time, one walk at a time per port.
#ifndef QUORVEL_CLIENT_ROUTE_WALK_H_
#define QUORVEL_CLIENT_ROUTE_WALK_H_

#include <array>
#include <cstdint>
#include <functional>
#include <string>

namespace client {

// One hop of a route: -1 ms for a hop that did not answer, an empty address
// for one whose address is unknown.
struct Hop {
  int32_t round_trip_ms = 0;
  std::string name;
  std::string address;
};

class RoutePort {
 public:
  virtual ~RoutePort() = default;

  // Each returns false when the engine reported a failure.
  // Traces the route to `host`, naming each hop when `resolve_names`.
  virtual bool StartRoute(const std::string& host, bool resolve_names) = 0;
  virtual bool AtEnd(bool* at_end) = 0;
  // Describes the hop under the iterator; after a failure, what the engine
  // wrote before it (an empty hop, typically).
  virtual bool ReadHop(Hop* hop) = 0;
  virtual bool NextHop() = 0;
};

// Walks the route that `port` traced (StartRoute succeeded) and hands each
// of its first `limit` hops to `on_hop` with its number (from 1) as soon as
// it is read, since naming a hop can take seconds. A hop whose description
// failed is still handed over, as the engine left it, and ends the walk.
// False when the engine reported a failure.
bool WalkRoute(RoutePort& port, int limit, const std::function<void(int number, const Hop& hop)>& on_hop);

// The engine's buffers for a hop's name and address (its HopView), zeroed,
// and the hop they describe.
template <typename View, typename Read>
bool ReadHopView(Hop* hop, Read read) {
  std::array<char, 1024> name{};
  std::array<char, 128> address{};
  View view{0, name.data(), address.data()};
  const bool ok = read(&view);
  name.back() = '\0';
  address.back() = '\0';
  hop->round_trip_ms = view.round_trip_ms;
  hop->name = name.data();
  hop->address = address.data();
  return ok;
}

}  // namespace client

#endif  // QUORVEL_CLIENT_ROUTE_WALK_H_
