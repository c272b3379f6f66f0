// Test helpers for the file exports: a scratch folder, a time zone in force
// for the life of an object, raw file contents, and the engine-wide store
// emptied around each test.
#ifndef SONDEX_STORE_FILE_TESTING_H_
#define SONDEX_STORE_FILE_TESTING_H_

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "core/inbox_testing.h"
#include "sondex.h"
#include "store/metric_store.h"
#include "store/store_testing.h"

namespace sondex::testing {

// Lowers the file size limit so writes past `bytes` fail (instead of
// raising SIGXFSZ); restores both at destruction.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &old_);
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = old_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, old_handler_);
  }

 private:
  rlimit old_;
  void (*old_handler_)(int);
};

// Sets TZ and re-reads it; the former value comes back at destruction.
class TimeZone {
 public:
  explicit TimeZone(const char *zone) {
    if (const char *old = getenv("TZ")) old_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~TimeZone() {
    if (old_) {
      setenv("TZ", old_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  TimeZone(const TimeZone &) = delete;
  TimeZone &operator=(const TimeZone &) = delete;

 private:
  std::optional<std::string> old_;
};

inline std::string read_bytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_bytes(const std::string &path, const std::string &bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A fresh folder per test, and the engine's store empty before and after.
class FileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/sondex-files-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    empty_engine();
  }
  void TearDown() override {
    empty_engine();
    std::filesystem::remove_all(dir_);
  }
  static void empty_engine() {
    Status status;
    dll_finalize(&status);
  }
  std::string path(const std::string &name) const { return dir_ + "/" + name; }

  static void add(const std::string &address, const std::vector<PingMetric> &records) {
    CStatus status;
    metric_store().add_site(address, status);
    for (const PingMetric &record : records) metric_store().add_result(record, address, status);
    ASSERT_TRUE(status.is_ok()) << address;
  }

  std::string dir_;
};

}  // namespace sondex::testing

#endif  // SONDEX_STORE_FILE_TESTING_H_
