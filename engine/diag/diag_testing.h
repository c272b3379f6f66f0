// What the diagnostics' tests share: a traced route read out hop by hop the
// way the desktop program reads it.
#ifndef SONDEX_DIAG_DIAG_TESTING_H_
#define SONDEX_DIAG_DIAG_TESTING_H_

#include <string>
#include <vector>

#include "core/inbox_testing.h"
#include "sondex.h"

namespace sondex::testing {

// A fixture with the engine started (sockets up) for each test.
class EngineStarted : public ::testing::Test {
 protected:
  void SetUp() override {
    Status status;
    dll_initialize(&status);
    ASSERT_EQ(status.code(), SONDEX_SUCCESS);
  }
  void TearDown() override {
    Status status;
    dll_finalize(&status);
  }
};

struct Hop {
  int32_t round_trip_ms;
  std::string name;
  std::string address;
  bool operator==(const Hop &) const = default;
};

struct Route {
  uint16_t code = 0;
  uint16_t kind = 0;
  std::vector<Hop> hops;
  uint16_t listed = 0;  // the iterator's count
};

// dll_initialize_route_iterator, then dll_hop_description_of and a step
// while the route is not empty.
inline Route read_route(const char *host, uint16_t resolve_names) {
  Route route;
  Status status;
  route.kind = ITERATOR_METRIC;
  dll_initialize_route_iterator(&route.kind, host, resolve_names, &status);
  route.code = status.code();
  if (status.code() != SONDEX_SUCCESS) return route;
  route.listed = dll_count(&route.kind, &status);
  while (!dll_is_empty(&route.kind, &status) && route.hops.size() < 600) {
    char name[1024];
    char address[128];
    HopView view{0, name, address};
    dll_hop_description_of(&route.kind, &view, &status);
    route.hops.push_back({view.round_trip_ms, name, address});
    dll_next(&route.kind, &status);
  }
  // Every call of the walk succeeded and the iterator is still a route.
  EXPECT_EQ(status.code(), SONDEX_SUCCESS);
  EXPECT_EQ(route.kind, ITERATOR_ROUTE);
  return route;
}

}  // namespace sondex::testing

#endif  // SONDEX_DIAG_DIAG_TESTING_H_
