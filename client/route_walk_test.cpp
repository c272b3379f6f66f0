#include "client/route_walk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace client {
namespace {

// A route of scripted hops; fails the call numbered `fail_at` (counting
// every call from 1), after which a description leaves its hop empty.
class ScriptedRoute : public RoutePort {
 public:
  std::vector<Hop> hops;
  int fail_at = 0;
  bool StartRoute(const std::string&, bool) override {
    at_ = 0;
    return !Fails();
  }
  bool AtEnd(bool* at_end) override {
    if (Fails()) return false;
    *at_end = at_ >= hops.size();
    return true;
  }
  bool ReadHop(Hop* hop) override {
    if (Fails()) return false;
    *hop = hops[at_];
    return true;
  }
  bool NextHop() override {
    if (Fails()) return false;
    ++at_;
    return true;
  }

 private:
  bool Fails() { return ++calls_ == fail_at; }

  size_t at_ = 0;
  int calls_ = 0;
};

TEST(WalkRouteTest, HandsOverEachHopUpToTheLimitAndStopsAtAFailure) {
  struct Case {
    int limit;
    int fail_at;
    bool ok;
    std::vector<std::string> listed;  // "number:name"
  };
  // Calls: start 1; per hop, is-empty, describe and next.
  const Case cases[] = {
      {100, 0, true, {"1:a", "2:b", "3:c"}},
      {2, 0, true, {"1:a", "2:b"}},
      {1, 0, true, {"1:a"}},
      {100, 5, false, {"1:a"}},        // is-empty of the second hop fails
      {100, 6, false, {"1:a", "2:"}},  // the second description fails: listed empty, then the end
      {100, 4, false, {"1:a"}},        // stepping on after the first fails
  };
  for (const Case& c : cases) {
    ScriptedRoute route;
    route.hops = {{5, "a", "10.0.0.1"}, {-1, "b", ""}, {7, "c", "127.0.0.1"}};
    route.fail_at = c.fail_at;
    std::vector<std::string> listed;
    ASSERT_TRUE(route.StartRoute("host", true));
    EXPECT_EQ(WalkRoute(route, c.limit,
                        [&](int number, const Hop& hop) { listed.push_back(std::to_string(number) + ":" + hop.name); }),
              c.ok)
        << c.limit << " " << c.fail_at;
    EXPECT_EQ(listed, c.listed) << c.limit << " " << c.fail_at;
  }
}

// A stand-in for the engine's HopView.
struct View {
  int32_t round_trip_ms;
  char* name;
  char* address;
};

TEST(WalkRouteTest, AHopViewIsReadWithZeroedBuffersAndAlwaysTerminated) {
  Hop hop;
  EXPECT_TRUE(ReadHopView<View>(&hop, [](View* view) {
    EXPECT_EQ(view->name[0], '\0');
    EXPECT_EQ(view->address[127], '\0');
    view->round_trip_ms = 9;
    std::fill(view->name, view->name + 1024, 'n');  // no terminator written
    return true;
  }));
  EXPECT_EQ(hop.round_trip_ms, 9);
  EXPECT_EQ(hop.name, std::string(1023, 'n'));
  EXPECT_EQ(hop.address, "");
  EXPECT_FALSE(ReadHopView<View>(&hop, [](View*) { return false; }));
  EXPECT_EQ(hop.name, "") << "a failed description leaves an empty hop";
}

}  // namespace
}  // namespace client
