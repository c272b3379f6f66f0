// CSubscriber: which windows are told of which engine event, under which
// message number.
//
// One table per loaded engine (subscriber()). Subscribe and cancel run on the
// caller's thread while notify runs on the worker thread; a lock keeps a
// change from overlapping a walk. notify posts (never sends) through postbox,
// which never blocks, with both message parameters 0.
#ifndef SONDEX_CORE_SUBSCRIBER_H_
#define SONDEX_CORE_SUBSCRIBER_H_

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "core/status.h"
#include "postbox.h"

namespace sondex {

// The ten events, in the order of the subscription table.
enum class Event : int {
  data_updates,
  resolving_name,
  connecting,
  recieving_responses,
  response_recieved,
  begining_a_probe,
  probe_finished,
  begining_trace_route,
  begining_auto_probes,
  auto_probes_finished,
};
inline constexpr int kEventCount = 10;

class CSubscriber {
 public:
  struct Subscription {
    postbox_window window;
    uint32_t message;
  };
  // How a message reaches a window; tests record the posts instead.
  using Poster = int (*)(postbox_window, uint32_t message, uintptr_t wparam, intptr_t lparam);

  explicit CSubscriber(Poster poster = postbox_post) : poster_(poster) {}

  // Puts (window, message) at the front of the event's list, unless the window
  // is already there: then nothing changes and the first message stays.
  void subscribe(Event event, postbox_window window, uint32_t message, CStatus &status);
  // Removes the window from the event's list; 600 "CSubscriber" "cancel" when
  // it is not there.
  void cancel(postbox_window window, Event event, CStatus &status);
  // Posts the event's message to every subscribed window, newest subscription
  // first; does nothing while muted. Results of the posts are ignored: a
  // closed window simply loses the message.
  void notify(Event event);

  // While muted nothing is posted (a data file is being loaded).
  void mute() { muted_.store(true); }
  void unmute() { muted_.store(false); }

 private:
  const Poster poster_;
  std::mutex mutex_;                                          // guards lists_
  std::array<std::vector<Subscription>, kEventCount> lists_;  // front = newest
  std::atomic<bool> muted_{false};
};

// The engine-wide table, alive from library load to unload.
CSubscriber &subscriber();

}  // namespace sondex

#endif  // SONDEX_CORE_SUBSCRIBER_H_
