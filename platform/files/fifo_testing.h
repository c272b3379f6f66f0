// Test helper: runs a call that opens a named pipe and tells whether it came
// back by itself, without letting a call that waits for the pipe's other end
// hang the test.
#ifndef QUORVEL_PLATFORM_FILES_FIFO_TESTING_H_
#define QUORVEL_PLATFORM_FILES_FIFO_TESTING_H_

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>

namespace platform::testing {

enum class FifoUse { reads, writes };

// Runs `call`, which opens the named pipe at `fifo` for `use`, on a thread of
// its own and returns whether it returned within ten seconds (a bound far
// above what a refused open takes). When it did not, the pipe's other end is
// opened so the call can finish: a writer that leaves at once for a reading
// call, a reader that takes everything until the call returns for a writing
// one. The thread is joined before this returns either way.
inline bool returns_without_a_partner(const std::string &fifo, FifoUse use, const std::function<void()> &call) {
  std::promise<void> returned;
  std::future<void> done = returned.get_future();
  std::thread caller([&] {
    call();
    returned.set_value();
  });
  const bool promptly = done.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  if (!promptly && use == FifoUse::reads) {
    // A writer that leaves at once: the reader's open returns and its reads
    // meet the end of the pipe.
    const int other = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    if (other >= 0) ::close(other);
  } else if (!promptly) {
    // A reader that stays until the call has returned, so no write meets a
    // pipe without readers, and takes in whatever the call writes meanwhile.
    const int other = ::open(fifo.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (other >= 0) {
      char buffer[4096];
      do {
        while (::read(other, buffer, sizeof buffer) > 0) {
        }
      } while (done.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready);
      ::close(other);
    }
  }
  caller.join();
  return promptly;
}

}  // namespace platform::testing

#endif  // QUORVEL_PLATFORM_FILES_FIFO_TESTING_H_
