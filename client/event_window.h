// EventWindow: a postbox window that takes the engine's events, with its
// subscriptions made and cancelled through an EventPort, which each front
// end implements over its own binding.
//
//   client::EventWindow window(port);
//   if (!window.IsOpen() || !window.Subscribe(client::kEngineEvents)) ...
//   poll window.Fd(); while (window.Take(&message)) handle(message);
//   window.Cancel(client::kEngineEvents);
//
// Lifetime: the port must outlive the window. Closing the window drops what
// waits in it; the engine's posts to a closed window fail harmlessly, so a
// front end may leave subscriptions uncancelled.
// Thread safety: the window belongs to the thread that takes its messages;
// the engine's worker only posts to it.
#ifndef QUORVEL_CLIENT_EVENT_WINDOW_H_
#define QUORVEL_CLIENT_EVENT_WINDOW_H_

#include <cstdint>
#include <span>

#include "client/event_numbers.h"
#include "postbox.h"

namespace client {

class EventPort {
 public:
  virtual ~EventPort() = default;

  // Each returns false when the engine reported a failure.
  // Subscribes `window` to `event`, posted under the event's own number.
  virtual bool Subscribe(postbox_window window, EngineEvent event) = 0;
  virtual bool Cancel(postbox_window window, EngineEvent event) = 0;
};

class EventWindow {
 public:
  // Opens the postbox window; IsOpen() tells whether that worked.
  explicit EventWindow(EventPort& port);
  ~EventWindow();
  EventWindow(const EventWindow&) = delete;
  EventWindow& operator=(const EventWindow&) = delete;

  bool IsOpen() const { return window_ != 0; }
  postbox_window Handle() const { return window_; }
  // Readable exactly while messages wait; -1 when the window is not open.
  int Fd() const;

  // Subscribes to each event in order, every one whatever the outcome of
  // the others (so the port's last status is that of the last event); true
  // when all succeeded. False at once when the window is not open.
  bool Subscribe(std::span<const EngineEvent> events);
  // Cancels each event's subscription the same way.
  bool Cancel(std::span<const EngineEvent> events);

  // Takes the oldest waiting message; false when none waits.
  bool Take(uint32_t* message);

 private:
  EventPort& port_;
  const postbox_window window_;
};

}  // namespace client

#endif  // QUORVEL_CLIENT_EVENT_WINDOW_H_
