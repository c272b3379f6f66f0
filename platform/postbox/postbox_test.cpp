/*
 * Tests the postbox interface through its public calls only: the order and parameters of taken
 * messages, each poster's order under concurrent posting, posts that never block when nobody
 * takes, a descriptor whose readability tracks the queue, and refusal of closed or unknown
 * windows. Each test opens its own window and closes it at the end.
 */
#include "postbox.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <set>
#include <thread>
#include <vector>

namespace {

// A zero timeout makes poll a check that never waits: true only when the descriptor reports POLLIN
// at this moment.
bool readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

TEST(Postbox, TakesMessagesInPostingOrderWithTheirParameters) {
  postbox_window w = postbox_open();
  ASSERT_NE(w, 0u);
  EXPECT_EQ(postbox_post(w, 1024, 7, -3), 1);
  EXPECT_EQ(postbox_post(w, 1025, 0, 0), 1);
  uint32_t message = 0;
  uintptr_t wparam = 0;
  intptr_t lparam = 0;
  ASSERT_EQ(postbox_take(w, &message, &wparam, &lparam), 1);
  EXPECT_EQ(message, 1024u);
  EXPECT_EQ(wparam, 7u);
  EXPECT_EQ(lparam, -3);
  ASSERT_EQ(postbox_take(w, &message, nullptr, nullptr), 1);
  EXPECT_EQ(message, 1025u);
  EXPECT_EQ(postbox_take(w, &message, nullptr, nullptr), 0);
  postbox_close(w);
}

TEST(Postbox, KeepsEachThreadsOrderWhenSeveralPostAtOnce) {
  postbox_window w = postbox_open();
  constexpr int kThreads = 4;
  constexpr uint32_t kEach = 20000;
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t) {
    posters.emplace_back([w, t] {
      // Each thread posts 0 to kEach-1 with its own index as wparam, so the taker can check every
      // thread's sequence separately while threads interleave freely.
      for (uint32_t i = 0; i < kEach; ++i) ASSERT_EQ(postbox_post(w, i, static_cast<uintptr_t>(t), 0), 1);
    });
  }
  for (auto &p : posters) p.join();
  std::vector<uint32_t> next(kThreads, 0);
  uint32_t message;
  uintptr_t thread;
  size_t total = 0;
  while (postbox_take(w, &message, &thread, nullptr)) {
    ASSERT_LT(thread, static_cast<uintptr_t>(kThreads));
    // next[thread] holds the value expected next from that thread, so messages must come as 0, 1,
    // 2 and so on per thread.
    ASSERT_EQ(message, next[thread]) << "thread " << thread;
    ++next[thread];
    ++total;
  }
  EXPECT_EQ(total, kThreads * kEach);
  postbox_close(w);
}

TEST(Postbox, PostingNeverWaitsForTheOwner) {
  // Nobody takes: a million posts must all be queued rather than block.
  postbox_window w = postbox_open();
  for (uint32_t i = 0; i < 1000000; ++i) ASSERT_EQ(postbox_post(w, i, 0, 0), 1);
  postbox_close(w);
}

TEST(Postbox, DescriptorIsReadableExactlyWhileMessagesWait) {
  postbox_window w = postbox_open();
  int fd = postbox_fd(w);
  ASSERT_GE(fd, 0);
  EXPECT_FALSE(readable(fd));
  postbox_post(w, 1, 0, 0);
  postbox_post(w, 2, 0, 0);
  EXPECT_TRUE(readable(fd));
  ASSERT_EQ(postbox_take(w, nullptr, nullptr, nullptr), 1);
  // One message still waits, so the counter stays non-zero; only the take that empties the queue
  // clears it.
  EXPECT_TRUE(readable(fd));
  ASSERT_EQ(postbox_take(w, nullptr, nullptr, nullptr), 1);
  EXPECT_FALSE(readable(fd));
  postbox_post(w, 3, 0, 0);
  EXPECT_TRUE(readable(fd));
  postbox_close(w);
}

TEST(Postbox, ClosedWindowDropsItsMessagesAndItsNumberIsNeverReused) {
  postbox_window w = postbox_open();
  postbox_post(w, 1, 0, 0);
  postbox_close(w);
  EXPECT_EQ(postbox_post(w, 2, 0, 0), 0);
  EXPECT_EQ(postbox_take(w, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(postbox_fd(w), -1);
  std::set<postbox_window> later;
  for (int i = 0; i < 100; ++i) {
    postbox_window v = postbox_open();
    EXPECT_NE(v, w);
    // insert reports false on a repeat, so this also checks that the new numbers differ from one
    // another.
    EXPECT_TRUE(later.insert(v).second);
    postbox_close(v);
  }
  postbox_close(w);  // closing twice is harmless
}

TEST(Postbox, UnknownWindowsAreRefused) {
  // 0 is never a window, and the other number lies far beyond the roughly hundred windows these
  // tests open.
  for (postbox_window w : {postbox_window{0}, postbox_window{987654321}}) {
    EXPECT_EQ(postbox_post(w, 1, 0, 0), 0);
    EXPECT_EQ(postbox_fd(w), -1);
    EXPECT_EQ(postbox_take(w, nullptr, nullptr, nullptr), 0);
    postbox_close(w);
  }
}

}  // namespace
