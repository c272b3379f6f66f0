/*
 * Tests the subscription table in two ways. Most tests go through the dll_subscribe_to_* and
 * dll_cancel_subscription_to_* exports on the shared subscriber() table and read real postbox
 * windows through Inbox. Others drive a private CSubscriber whose poster records into
 * recorded_posts. Together they cover post order, duplicate subscriptions, cancelling an absent
 * window, the mapping of each export pair to its event, muting, closed windows, and subscribe and
 * cancel racing notify.
 */
#include "core/subscriber.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/inbox_testing.h"
#include "sondex.h"

namespace sondex {
namespace {

using testing::Inbox;
using testing::Status;
using Messages = std::vector<uint32_t>;

// Each test cancels what it subscribed, so the engine-wide table is empty
// between tests.
using SubscriberTest = ::testing::Test;

TEST_F(SubscriberTest, TwoWindowsReceiveEachPostNewestSubscriptionFirst) {
  Inbox first, second;
  Status status;
  dll_subscribe_to_probe_finished(first.window(), 1030, &status);
  dll_subscribe_to_probe_finished(second.window(), 2030, &status);
  // The export wrote the record, since the preset "unknown" is gone, and no failure touched the
  // default "Not Assigned" texts.
  EXPECT_EQ(status.code(), 702);
  EXPECT_EQ(status.error_class(), "Not Assigned");

  subscriber().notify(Event::probe_finished);
  // Each window has its own queue, so each one sees only its own message number.
  EXPECT_EQ(first.take_all(), Messages{1030});
  EXPECT_EQ(second.take_all(), Messages{2030});

  dll_cancel_subscription_to_probe_finished(first.window(), &status);
  dll_cancel_subscription_to_probe_finished(second.window(), &status);
  EXPECT_EQ(status.code(), 702);
}

std::vector<std::pair<postbox_window, uint32_t>> recorded_posts;
// Records each (window, message) instead of posting. Its return value does not matter because
// notify ignores the poster's result.
int record_post(postbox_window window, uint32_t message, uintptr_t, intptr_t) {
  recorded_posts.emplace_back(window, message);
  return 1;
}

TEST_F(SubscriberTest, PostsToTheNewestSubscriptionFirst) {
  recorded_posts.clear();
  CSubscriber table(record_post);
  CStatus status;
  // With the recording poster, 11, 22 and 33 serve as windows without any real window being
  // opened.
  table.subscribe(Event::connecting, 11, 1, status);
  table.subscribe(Event::connecting, 22, 2, status);
  table.subscribe(Event::connecting, 33, 3, status);
  table.notify(Event::connecting);
  using Post = std::pair<postbox_window, uint32_t>;
  // Three insertions at the front leave the list as 33, 22, 11, and notify walks it in that order.
  EXPECT_EQ(recorded_posts, (std::vector<Post>{{33, 3}, {22, 2}, {11, 1}}));
  EXPECT_TRUE(status.is_ok());
}

TEST_F(SubscriberTest, SubscribingTwiceKeepsTheFirstMessageNumber) {
  Inbox inbox;
  Status status;
  dll_subscribe_to_connecting(inbox.window(), 1026, &status);
  // This call finds the window already in the list and changes nothing, so 9999 is never posted.
  dll_subscribe_to_connecting(inbox.window(), 9999, &status);
  EXPECT_EQ(status.code(), 702);
  subscriber().notify(Event::connecting);
  EXPECT_EQ(inbox.take_all(), Messages{1026});
  dll_cancel_subscription_to_connecting(inbox.window(), &status);
  EXPECT_EQ(status.code(), 702);
  // One cancel removed the one entry.
  dll_cancel_subscription_to_connecting(inbox.window(), &status);
  // The list is empty again, so cancel finds no entry and sets 600 with "CSubscriber" "cancel".
  EXPECT_EQ(status.code(), 600);
}

TEST_F(SubscriberTest, CancelOfAnUnsubscribedWindowReports600) {
  Inbox inbox;
  Status status;
  dll_cancel_subscription_to_data_updates(inbox.window(), &status);
  EXPECT_EQ(status.code(), 600);
  EXPECT_EQ(status.error_class(), "CSubscriber");
  EXPECT_EQ(status.operation(), "cancel");
}

TEST_F(SubscriberTest, EachExportPairServesItsOwnEventAndCancelsOnlyIt) {
  using Subscribe = void (*)(postbox_window, uint32_t, EngineStatus *);
  using Cancel = void (*)(postbox_window, EngineStatus *);
  const struct {
    Event event;
    Subscribe subscribe;
    Cancel cancel;
  } pairs[] = {
      {Event::data_updates, dll_subscribe_to_data_updates, dll_cancel_subscription_to_data_updates},
      {Event::resolving_name, dll_subscribe_to_resolving_name, dll_cancel_subscription_to_resolving_name},
      {Event::connecting, dll_subscribe_to_connecting, dll_cancel_subscription_to_connecting},
      {Event::recieving_responses, dll_subscribe_to_recieving_responses,
       dll_cancel_subscription_to_recieving_responses},
      {Event::response_recieved, dll_subscribe_to_response_recieved, dll_cancel_subscription_to_response_recieved},
      {Event::begining_a_probe, dll_subscribe_to_begining_a_probe, dll_cancel_subscription_to_begining_a_probe},
      {Event::probe_finished, dll_subscribe_to_probe_finished, dll_cancel_subscription_to_probe_finished},
      {Event::begining_trace_route, dll_subscribe_to_begining_trace_route,
       dll_cancel_subscription_to_begining_trace_route},
      {Event::begining_auto_probes, dll_subscribe_to_begining_auto_probes,
       dll_cancel_subscription_to_begining_auto_probes},
      {Event::auto_probes_finished, dll_subscribe_to_auto_probes_finished,
       dll_cancel_subscription_to_auto_probes_finished},
  };
  Inbox inbox;
  Status status;
  // Event i gets message 1024 + i (1024 to 1033), so every post shows which event's list it came
  // from.
  for (uint32_t i = 0; i < std::size(pairs); ++i) pairs[i].subscribe(inbox.window(), 1024 + i, &status);
  for (uint32_t i = 0; i < std::size(pairs); ++i) {
    subscriber().notify(pairs[i].event);
    // Exactly one message per notify shows that no export pair writes into another event's list.
    EXPECT_EQ(inbox.take_all(), Messages{1024 + i}) << "event " << i;
  }
  // Cancelling one event leaves the window subscribed to the others.
  for (uint32_t i = 0; i < std::size(pairs); ++i) {
    pairs[i].cancel(inbox.window(), &status);
    ASSERT_EQ(status.code(), 702) << "event " << i;
    subscriber().notify(pairs[i].event);
    // Notifying the cancelled event must post nothing.
    EXPECT_TRUE(inbox.take_all().empty()) << "event " << i;
    if (i + 1 < std::size(pairs)) {
      // The next event is still subscribed and posts 1024 + i + 1. The last event has no next one
      // to check.
      subscriber().notify(pairs[i + 1].event);
      EXPECT_EQ(inbox.take_all(), Messages{1024 + i + 1});
    }
  }
}

TEST_F(SubscriberTest, MutedTablePostsNothing) {
  Inbox inbox;
  Status status;
  dll_subscribe_to_data_updates(inbox.window(), 1024, &status);
  subscriber().mute();
  // While muted, notify returns before reading the list, so this post is dropped rather than
  // delayed.
  subscriber().notify(Event::data_updates);
  subscriber().unmute();
  EXPECT_TRUE(inbox.take_all().empty());
  // The subscription survived the muted period and posts normally again.
  subscriber().notify(Event::data_updates);
  EXPECT_EQ(inbox.take_all(), Messages{1024});
  dll_cancel_subscription_to_data_updates(inbox.window(), &status);
}

TEST_F(SubscriberTest, ClosedWindowLosesItsMessagesWithoutHarm) {
  Status status;
  postbox_window gone;
  {
    Inbox inbox;
    gone = inbox.window();
    dll_subscribe_to_data_updates(gone, 1024, &status);
  }
  // This posts to a closed window. The failed post is ignored and nothing else is affected.
  subscriber().notify(Event::data_updates);
  // The entry outlived its window, so cancel still finds it and reports success.
  dll_cancel_subscription_to_data_updates(gone, &status);
  EXPECT_EQ(status.code(), 702);
}

TEST_F(SubscriberTest, SubscribeAndCancelMayRunWhileAnotherThreadNotifies) {
  Inbox inbox;
  std::atomic<bool> stop{false};
  // The worker notifies in a tight loop while the main thread subscribes and cancels 2000 times.
  // This exercises the lock around list edits and the copy that notify takes.
  std::thread worker([&] {
    while (!stop.load()) subscriber().notify(Event::response_recieved);
  });
  CStatus status;
  for (int i = 0; i < 2000; ++i) {
    subscriber().subscribe(Event::response_recieved, inbox.window(), 1028, status);
    subscriber().cancel(inbox.window(), Event::response_recieved, status);
  }
  stop.store(true);
  worker.join();
  // Each cancel follows its own subscribe, so none of them sets 600.
  EXPECT_TRUE(status.is_ok());
  // How many posts arrive depends on timing, but every one of them must carry 1028.
  for (uint32_t m : inbox.take_all()) EXPECT_EQ(m, 1028u);
}

}  // namespace
}  // namespace sondex
