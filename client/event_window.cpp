/*
 * Wraps a postbox window that opens on construction and closes on destruction; every call first
 * checks that the open worked, and subscriptions go through the port.
 */
#include "client/event_window.h"

namespace client {

EventWindow::EventWindow(EventPort& port) : port_(port), window_(postbox_open()) {}

EventWindow::~EventWindow() {
  if (window_ != 0) postbox_close(window_);
}

int EventWindow::Fd() const { return window_ != 0 ? postbox_fd(window_) : -1; }

bool EventWindow::Subscribe(std::span<const EngineEvent> events) {
  if (window_ == 0) return false;
  bool all = true;
  // The port call comes before `&& all`, so one failure never skips the remaining events.
  for (const EngineEvent event : events) all = port_.Subscribe(window_, event) && all;
  return all;
}

bool EventWindow::Cancel(std::span<const EngineEvent> events) {
  if (window_ == 0) return false;
  bool all = true;
  for (const EngineEvent event : events) all = port_.Cancel(window_, event) && all;
  return all;
}

bool EventWindow::Take(uint32_t* message) {
  return window_ != 0 && postbox_take(window_, message, nullptr, nullptr) == 1;
}

}  // namespace client
