// Test helpers: a postbox window that collects the engine's messages, and an
// EngineStatus with its own text buffers.
#ifndef SONDEX_CORE_INBOX_TESTING_H_
#define SONDEX_CORE_INBOX_TESTING_H_

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "postbox.h"
#include "sondex.h"

namespace sondex::testing {

// Owns one postbox window for the life of the object.
class Inbox {
 public:
  Inbox() : window_(postbox_open()) {}
  ~Inbox() { postbox_close(window_); }
  Inbox(const Inbox &) = delete;
  Inbox &operator=(const Inbox &) = delete;

  postbox_window window() const { return window_; }

  // Every message number waiting, oldest first; the queue is emptied.
  std::vector<uint32_t> take_all() {
    std::vector<uint32_t> messages;
    uint32_t message;
    uintptr_t wparam;
    intptr_t lparam;
    while (postbox_take(window_, &message, &wparam, &lparam)) {
      EXPECT_EQ(wparam, 0u);
      EXPECT_EQ(lparam, 0);
      messages.push_back(message);
    }
    return messages;
  }

 private:
  postbox_window window_;
};

// An EngineStatus whose buffers hold 1024 bytes each, as the program's does.
struct Status {
  char error_class_text[1024];
  char operation_text[1024];
  EngineStatus record;

  Status() : record{0, error_class_text, operation_text} { preset(); }
  Status(const Status &) = delete;
  Status &operator=(const Status &) = delete;

  // Success with "unknown" texts, so an untouched record can be recognised.
  void preset() {
    record.code = SONDEX_SUCCESS;
    std::strcpy(error_class_text, "unknown");
    std::strcpy(operation_text, "unknown");
  }
  EngineStatus *operator&() { return &record; }
  uint16_t code() const { return record.code; }
  std::string error_class() const { return error_class_text; }
  std::string operation() const { return operation_text; }
};

}  // namespace sondex::testing

#endif  // SONDEX_CORE_INBOX_TESTING_H_
