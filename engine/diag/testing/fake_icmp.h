// A fake ICMP echo service for tests: a shared library with the service's
// three entry points that answers from a scripted network instead of sending
// anything, and never waits. Tests link it and load the same file through
// SONDEX_ICMP_SERVICE, so the script and the counters they set and read here
// are the ones the engine's loaded copy uses.
//
// The network: hop TTL t < destination_ttl is a router answering "time
// exceeded" from router_address(t); TTLs from destination_ttl on reach the
// destination, which answers with the requested address. A silent node never
// answers; an answering one answers only every answer_every-th send made to
// it at that TTL. A load-balanced path answers every send from another
// router address, so no two probes agree. A slow network makes every send
// wait before it answers or gives up, so a caller's thread really blocks.
// Not thread-safe: script it only while no engine call is running.
#ifndef SONDEX_DIAG_TESTING_FAKE_ICMP_H_
#define SONDEX_DIAG_TESTING_FAKE_ICMP_H_

#include <cstdint>
#include <map>
#include <set>
#include <vector>

#define FAKE_ICMP_EXPORT __attribute__((visibility("default")))

namespace fake_icmp {

struct Network {
  int destination_ttl = 2;  // 256: the destination is never reached
  bool destination_silent = false;
  std::set<int> silent_ttls = {};                 // routers that never answer
  std::map<int, uint32_t> router_addresses = {};  // default 10.0.0.<ttl>
  int answer_every = 1;
  bool open_fails = false;     // icmp_open returns -1
  bool load_balanced = false;  // a router answers each send from another address
  uint32_t round_trip_ms = 7;
  // The n-th handle opened (one per ping or route) answers after
  // round_trips[n - 1] ms, the last value repeating; empty: round_trip_ms.
  std::vector<uint32_t> round_trips = {};
  std::set<int> failing_opens = {};  // icmp_open calls, counted from 1, that return -1
  uint32_t send_delay_ms = 0;        // every send waits this long first
};

// Installs `network` and clears the counters.
FAKE_ICMP_EXPORT void script(const Network &network);
FAKE_ICMP_EXPORT int sends_at(int ttl);
FAKE_ICMP_EXPORT int total_sends();
FAKE_ICMP_EXPORT int opened_handles();
FAKE_ICMP_EXPORT int open_handles();  // opened and not yet closed
FAKE_ICMP_EXPORT uint32_t router_address(int ttl);

}  // namespace fake_icmp

#endif  // SONDEX_DIAG_TESTING_FAKE_ICMP_H_
