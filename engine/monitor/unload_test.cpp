// Unloading libsondex.so while a monitoring series runs: the unload halts
// the worker and waits for it, so no engine code runs after it.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "core/inbox_testing.h"
#include "sondex.h"

namespace {

using sondex::testing::Inbox;
using sondex::testing::Status;

enum : uint32_t { kTraceRoute = 1, kResponse, kSeriesFinished };

class Library {
 public:
  Library() : handle_(dlopen(SONDEX_LIBRARY, RTLD_NOW | RTLD_LOCAL)) {}
  ~Library() {
    if (handle_) dlclose(handle_);
  }
  bool loaded() const { return handle_ != nullptr; }
  template <typename Function>
  Function *find(const char *name) {
    void *symbol = dlsym(handle_, name);
    EXPECT_NE(symbol, nullptr) << name;
    return reinterpret_cast<Function *>(symbol);
  }
  // 0 on success.
  int close() {
    const int result = dlclose(handle_);
    handle_ = nullptr;
    return result;
  }

 private:
  void *handle_;
};

TEST(LibraryUnload, HaltsAndWaitsForARunningSeries) {
  Inbox inbox;
  {
    Library library;
    ASSERT_TRUE(library.loaded()) << dlerror();
    using Subscribe = void(postbox_window, uint32_t, EngineStatus *);
    Status out;
    library.find<Subscribe>("dll_subscribe_to_begining_trace_route")(inbox.window(), kTraceRoute, &out);
    library.find<Subscribe>("dll_subscribe_to_response_recieved")(inbox.window(), kResponse, &out);
    library.find<Subscribe>("dll_subscribe_to_auto_probes_finished")(inbox.window(), kSeriesFinished, &out);
    library.find<void()>("dll_fake_probes")();
    library.find<void(const char *, EngineStatus *)>("dll_schedule_probe")("a", &out);
    library.find<void(uint16_t, uint16_t, EngineStatus *)>("dll_start_auto_probes")(1, 0, &out);
    ASSERT_EQ(out.code(), 702);

    // Wait until the simulated probe, which takes three seconds, is under way.
    std::vector<uint32_t> seen;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (seen.empty() && std::chrono::steady_clock::now() < deadline) {
      seen = inbox.take_all();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(seen, std::vector<uint32_t>{kTraceRoute});

    ASSERT_EQ(library.close(), 0);
  }
  // The series ended before the unload finished: its probe completed and it
  // posted its end; and the library is really gone.
  EXPECT_EQ(inbox.take_all(), (std::vector<uint32_t>{kResponse, kResponse, kSeriesFinished}));
  EXPECT_EQ(dlopen(SONDEX_LIBRARY, RTLD_NOW | RTLD_NOLOAD), nullptr);
}

}  // namespace
