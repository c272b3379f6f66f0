// Unloading libsondex.so, or ending the process, while a real-mode series
// waits on the network: the series is halted and the unload returns. The
// worker never needs the dynamic loader's lock, which the unload holds while
// it waits for the worker.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/inbox_testing.h"
#include "http_server_testing.h"
#include "silent_name_server_testing.h"
#include "sondex.h"

namespace {

using namespace std::chrono_literals;
using sondex::testing::Inbox;
using sondex::testing::Status;

enum : uint32_t { kTraceRoute = 1, kSeriesFinished };

// Ends the whole test process when `limit` passes before disarm(): an
// unload that deadlocks would otherwise hold the test until ctest's time-out.
class Watchdog {
 public:
  Watchdog(std::chrono::seconds limit, const char *what)
      : thread_([this, limit, what] {
          std::unique_lock<std::mutex> lock(mutex_);
          if (!done_.wait_for(lock, limit, [this] { return disarmed_; })) {
            std::fprintf(stderr, "FAILED: %s did not return within %lld s\n", what,
                         static_cast<long long>(limit.count()));
            std::_Exit(1);
          }
        }) {}
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      disarmed_ = true;
    }
    done_.notify_all();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_;
  bool disarmed_ = false;
  std::thread thread_;
};

// The library, loaded, with a real-mode series over one site under way.
class RunningSeries {
 public:
  RunningSeries(Inbox &inbox, const std::string &address) : handle_(dlopen(SONDEX_LIBRARY, RTLD_NOW | RTLD_LOCAL)) {
    if (handle_ == nullptr) return;
    Status out;
    call<void(EngineStatus *)>("dll_initialize")(&out);
    using Subscribe = void(postbox_window, uint32_t, EngineStatus *);
    call<Subscribe>("dll_subscribe_to_begining_trace_route")(inbox.window(), kTraceRoute, &out);
    call<Subscribe>("dll_subscribe_to_auto_probes_finished")(inbox.window(), kSeriesFinished, &out);
    call<void()>("dll_real_probes")();
    call<void(const char *, EngineStatus *)>("dll_schedule_probe")(address.c_str(), &out);
    call<void(uint16_t, uint16_t, EngineStatus *)>("dll_start_auto_probes")(1, 0, &out);
    started_ = out.code() == SONDEX_SUCCESS;
  }
  ~RunningSeries() {
    if (handle_ != nullptr) dlclose(handle_);
  }
  bool started() const { return started_; }
  // 0 on success.
  int close() {
    const int result = dlclose(handle_);
    handle_ = nullptr;
    return result;
  }

 private:
  template <typename Function>
  Function *call(const char *name) {
    return reinterpret_cast<Function *>(dlsym(handle_, name));
  }

  void *handle_;
  bool started_ = false;
};

class UnloadDuringRealProbe : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { suite_.start(); }
  static void TearDownTestSuite() { suite_.stop(); }
  void SetUp() override {
    if (!suite_.skip_reason.empty()) GTEST_SKIP() << "SKIPPED: " << suite_.skip_reason;
    ASSERT_NE(suite_.server, nullptr) << suite_.start_error;
    std::string error;
    ASSERT_TRUE(name_server_.start(&error)) << error;
  }

  // Waits until the probe of the site is under way: the server saw the
  // request, or (for a name that never resolves) the lookup has run a while.
  static bool probe_under_way(Inbox &inbox, bool reaches_server, size_t requests_before) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    bool begun = false;
    while (std::chrono::steady_clock::now() < deadline) {
      for (uint32_t message : inbox.take_all()) begun = begun || message == kTraceRoute;
      if (begun && !reaches_server) {
        std::this_thread::sleep_for(300ms);
        return true;
      }
      if (begun && suite_.server->requests().size() > requests_before) return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }

  static platform::SuiteServer suite_;
  platform::SilentNameServer name_server_;
};

platform::SuiteServer UnloadDuringRealProbe::suite_;

const struct Site {
  const char *waits_on;
  std::string address;
  bool reaches_server;
} kSites[] = {
    {"a stalled server", "127.0.0.1/?size=100000&stall_after=2000", true},
    {"a name server that never answers", std::string(platform::kSilentName) + "/", false},
};

// First, while this process has no thread but its own: the series runs in
// forked children, and a fork of a process with more threads is not safe
// (nor allowed under ThreadSanitizer).
TEST_F(UnloadDuringRealProbe, ProcessExitHaltsTheSeriesAndEnds) {
  for (const Site &site : kSites) {
    SCOPED_TRACE(site.waits_on);
    const size_t before = suite_.server->requests().size();
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
      Inbox inbox;
      RunningSeries series(inbox, site.address);
      if (!series.started()) _exit(3);
      if (!probe_under_way(inbox, site.reaches_server, before)) _exit(4);
      std::exit(0);  // the library is still loaded: its objects go at exit
    }
    ASSERT_GT(child, 0);
    int status = -1;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (waitpid(child, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(10ms);
    }
    if (!WIFEXITED(status) && !WIFSIGNALED(status)) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      ADD_FAILURE() << "the process did not end";
    } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    }
  }
}

TEST_F(UnloadDuringRealProbe, DlcloseHaltsTheSeriesAndReturns) {
  for (const Site &site : kSites) {
    SCOPED_TRACE(site.waits_on);
    Inbox inbox;
    {
      const size_t before = suite_.server->requests().size();
      RunningSeries series(inbox, site.address);
      ASSERT_TRUE(series.started()) << dlerror();
      ASSERT_TRUE(probe_under_way(inbox, site.reaches_server, before));
      const Watchdog watchdog(20s, "dlclose");
      const auto asked = std::chrono::steady_clock::now();
      ASSERT_EQ(series.close(), 0);
      EXPECT_LT(std::chrono::steady_clock::now() - asked, 2s);
    }
    EXPECT_EQ(inbox.take_all(), std::vector<uint32_t>{kSeriesFinished});
    EXPECT_EQ(dlopen(SONDEX_LIBRARY, RTLD_NOW | RTLD_NOLOAD), nullptr);
  }
}

}  // namespace
