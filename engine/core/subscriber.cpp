/*
 * Keeps, for each event, a list of (window, message) subscriptions guarded by one mutex, and
 * delivers messages through the poster given at construction. subscribe and cancel edit a list
 * while holding the lock. notify copies the list under the lock and posts outside it, and skips
 * everything while muted. subscriber() returns the one shared table.
 */
#include "core/subscriber.h"

#include <algorithm>

namespace sondex {

void CSubscriber::subscribe(Event event, postbox_window window, uint32_t message, CStatus &) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto &list = lists_[static_cast<int>(event)];
  const bool present =
      std::any_of(list.begin(), list.end(), [window](const Subscription &s) { return s.window == window; });
  // Inserting at the front is what makes notify post to the newest subscription first. A window
  // already present keeps its first message number.
  if (!present) list.insert(list.begin(), Subscription{window, message});
}

void CSubscriber::cancel(postbox_window window, Event event, CStatus &status) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto &list = lists_[static_cast<int>(event)];
  auto it = std::find_if(list.begin(), list.end(), [window](const Subscription &s) { return s.window == window; });
  if (it == list.end()) {
    status.set(kNotSubscribed, "CSubscriber", "cancel");
    return;
  }
  list.erase(it);
}

void CSubscriber::notify(Event event) {
  // Returning before the copy means a muted notify neither takes the lock nor queues anything for
  // later.
  if (muted_.load()) return;
  // Posting never blocks, but taking a copy keeps the lock to the moment of
  // reading the list.
  std::vector<Subscription> receivers;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    receivers = lists_[static_cast<int>(event)];
  }
  for (const Subscription &s : receivers) poster_(s.window, s.message, 0, 0);
}

CSubscriber &subscriber() {
  static CSubscriber table;
  return table;
}

}  // namespace sondex
