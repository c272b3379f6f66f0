/*
 * Tests EventWindow against a RecordingPort, which logs each subscribe or cancel and refuses the
 * listed events, and against a real postbox window for taking messages and closing.
 */
#include "client/event_window.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace client {
namespace {

// Records what it was asked; refuses the events in `refused`.
class RecordingPort : public EventPort {
 public:
  std::vector<std::pair<char, EngineEvent>> calls;  // 's' subscribe, 'c' cancel
  std::vector<EngineEvent> refused;
  postbox_window seen = 0;

  bool Subscribe(postbox_window window, EngineEvent event) override { return Answer('s', window, event); }
  bool Cancel(postbox_window window, EngineEvent event) override { return Answer('c', window, event); }

 private:
  // Records the window and the call before checking refusals, so refused events still show in
  // `calls`.
  bool Answer(char kind, postbox_window window, EngineEvent event) {
    seen = window;
    calls.emplace_back(kind, event);
    for (EngineEvent r : refused)
      if (r == event) return false;
    return true;
  }
};

TEST(EventWindowTest, SubscribesTheTenEventsInOrderUnderTheirNumbers) {
  RecordingPort port;
  EventWindow window(port);
  ASSERT_TRUE(window.IsOpen());
  EXPECT_TRUE(window.Subscribe(kEngineEvents));
  ASSERT_EQ(port.calls.size(), 10u);
  for (size_t i = 0; i < 10; ++i) {
    EXPECT_EQ(port.calls[i].first, 's');
    // The ten events are numbered 1024 through 1033, so subscribing in order gives 1024 + i at
    // index i.
    EXPECT_EQ(port.calls[i].second, static_cast<uint32_t>(1024 + i));
  }
  EXPECT_EQ(port.seen, window.Handle());
}

TEST(EventWindowTest, ARefusalFailsTheWholeButEveryEventIsStillAsked) {
  RecordingPort port;
  port.refused = {kConnecting};
  EventWindow window(port);
  EXPECT_FALSE(window.Subscribe(kEngineEvents));
  EXPECT_EQ(port.calls.size(), 10u);
  // The first eight events end at kBeginingTraceRoute and include the refused kConnecting, so the
  // cancel fails yet all eight are asked: 10 + 8 = 18 calls.
  EXPECT_FALSE(window.Cancel(std::span(kEngineEvents).first(8)));
  EXPECT_EQ(port.calls.size(), 18u);
  EXPECT_EQ(port.calls.back(), std::make_pair('c', kBeginingTraceRoute));
}

TEST(EventWindowTest, TakesWhatWasPostedInPostingOrder) {
  RecordingPort port;
  EventWindow window(port);
  uint32_t message = 0;
  EXPECT_FALSE(window.Take(&message));
  // Posting kProbeFinished before kDataUpdates checks that Take follows posting order rather than
  // event number.
  ASSERT_EQ(postbox_post(window.Handle(), kProbeFinished, 0, 0), 1);
  ASSERT_EQ(postbox_post(window.Handle(), kDataUpdates, 0, 0), 1);
  ASSERT_GE(window.Fd(), 0);
  ASSERT_TRUE(window.Take(&message));
  EXPECT_EQ(message, kProbeFinished);
  ASSERT_TRUE(window.Take(&message));
  EXPECT_EQ(message, kDataUpdates);
  EXPECT_FALSE(window.Take(&message));
}

TEST(EventWindowTest, PostsToAClosedWindowFail) {
  RecordingPort port;
  postbox_window handle = 0;
  {
    EventWindow window(port);
    handle = window.Handle();
  }
  // The handle outlives the window's scope, so this post goes to a closed window and returns 0.
  EXPECT_EQ(postbox_post(handle, kDataUpdates, 0, 0), 0);
}

}  // namespace
}  // namespace client
