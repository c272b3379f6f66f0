#include "postbox.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>

namespace {

struct Message {
  uint32_t message;
  uintptr_t wparam;
  intptr_t lparam;
};

struct Window {
  int fd;  // eventfd: its counter is non-zero exactly while `queue` is not empty
  std::deque<Message> queue;
};

// One lock for the registry and every queue: each operation is a few
// instructions, so a finer scheme would buy nothing.
std::mutex registry_mutex;
std::map<postbox_window, Window> registry;
postbox_window last_number = 0;

void drain(int fd) {
  uint64_t value;
  // The descriptor is non-blocking; a read of an already-zero counter fails
  // harmlessly with EAGAIN.
  [[maybe_unused]] ssize_t n = read(fd, &value, sizeof value);
}

}  // namespace

extern "C" {

postbox_window postbox_open(void) {
  int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (fd < 0) return 0;
  std::lock_guard<std::mutex> lock(registry_mutex);
  postbox_window w = ++last_number;
  registry.emplace(w, Window{fd, {}});
  return w;
}

void postbox_close(postbox_window w) {
  std::lock_guard<std::mutex> lock(registry_mutex);
  auto it = registry.find(w);
  if (it == registry.end()) return;
  close(it->second.fd);
  registry.erase(it);
}

int postbox_post(postbox_window w, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  std::lock_guard<std::mutex> lock(registry_mutex);
  auto it = registry.find(w);
  if (it == registry.end()) return 0;
  Window &window = it->second;
  if (window.queue.empty()) {
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(window.fd, &one, sizeof one);
  }
  window.queue.push_back(Message{message, wparam, lparam});
  return 1;
}

int postbox_fd(postbox_window w) {
  std::lock_guard<std::mutex> lock(registry_mutex);
  auto it = registry.find(w);
  return it == registry.end() ? -1 : it->second.fd;
}

int postbox_take(postbox_window w, uint32_t *message, uintptr_t *wparam, intptr_t *lparam) {
  std::lock_guard<std::mutex> lock(registry_mutex);
  auto it = registry.find(w);
  if (it == registry.end() || it->second.queue.empty()) return 0;
  Window &window = it->second;
  const Message m = window.queue.front();
  window.queue.pop_front();
  if (window.queue.empty()) drain(window.fd);
  if (message) *message = m.message;
  if (wparam) *wparam = m.wparam;
  if (lparam) *lparam = m.lparam;
  return 1;
}

}  // extern "C"
