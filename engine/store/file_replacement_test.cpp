// Saving and exporting replace a file whole or not at all: a save that
// cannot complete, on a full file system or past a write limit, or that is
// killed midway, leaves the file that was there byte for byte.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "store/file_testing.h"

namespace sondex {
namespace {

using testing::FileSizeLimit;
using testing::FileTest;
using testing::read_bytes;
using testing::Status;

constexpr int kSkipped = 77;

// The files in `folder`, by name.
std::vector<std::string> names_in(const std::string &folder) {
  std::vector<std::string> names;
  for (const auto &entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  return names;
}

PingMetric record(int32_t n) { return PingMetric{n, n, n, n, n, static_cast<uint32_t>(n), 315626635 + n}; }

// The two writers under test, by what they report when the file system
// refuses their bytes.
struct Writer {
  const char *name;
  void (*write)(const char *, EngineStatus *);
  uint16_t code;
  const char *error_class;
  const char *operation;
};
const Writer kWriters[] = {
    {"save", dll_save_file, 102, "CVFile", "write"},
    {"export", dll_save_tab_delimited_file, 102, "dll_save_tab_delimited_file", "save"},
};

// Runs `work` in a child process; its exit status, or -1 when it died.
int in_child(const std::function<int()> &work) {
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) _exit(work());
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

class FileReplacement : public FileTest {
 protected:
  // A store small enough for any limit below, then one far too large.
  static void small_store() {
    empty_engine();
    add("old", {record(1)});
  }
  static void large_store() {
    empty_engine();
    std::vector<PingMetric> records;
    for (int32_t i = 0; i < 5000; ++i) records.push_back(record(i));
    add("http://large.test/", records);
  }

  // Writes the small store with `writer` into `file`, then tries the large
  // one; "" when the try failed as it must and left `file` as it was, else
  // what went wrong.
  static std::string try_too_large(const Writer &writer, const std::string &file) {
    small_store();
    Status status;
    writer.write(file.c_str(), &status);
    if (status.code() != SONDEX_SUCCESS) return "the small store could not be written";
    const std::string before = read_bytes(file);
    const std::string folder = std::filesystem::path(file).parent_path();
    const std::vector<std::string> names_before = names_in(folder);
    large_store();
    status.preset();
    writer.write(file.c_str(), &status);
    std::string wrong;
    if (status.code() != writer.code || status.error_class() != writer.error_class ||
        status.operation() != writer.operation) {
      wrong +=
          "reported " + std::to_string(status.code()) + " " + status.error_class() + " " + status.operation() + "; ";
    }
    if (read_bytes(file) != before) wrong += "the old file changed; ";
    if (names_in(folder) != names_before) wrong += "files were left beside it; ";
    return wrong;
  }
};

TEST_F(FileReplacement, WriteLimitLeavesTheOldFileByteForByte) {
  for (const Writer &writer : kWriters) {
    SCOPED_TRACE(writer.name);
    const std::string file = path(std::string(writer.name) + ".out");
    FileSizeLimit limit(64 * 1024);
    EXPECT_EQ(try_too_large(writer, file), "");
  }
}

TEST_F(FileReplacement, FullFileSystemLeavesTheOldFileByteForByte) {
  for (const Writer &writer : kWriters) {
    SCOPED_TRACE(writer.name);
    // A 64 KiB tmpfs over the test's folder, in a mount namespace of a child
    // process of its own, so nothing outside the child sees it.
    const std::string folder = dir_;
    const int result = in_child([&] {
      if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
          mount("quorvel-full", folder.c_str(), "tmpfs", 0, "size=64k") != 0) {
        return kSkipped;
      }
      const std::string wrong = try_too_large(writer, folder + "/" + writer.name + ".out");
      if (!wrong.empty()) std::fprintf(stderr, "%s\n", wrong.c_str());
      return wrong.empty() ? 0 : 1;
    });
    if (result == kSkipped) GTEST_SKIP() << "SKIPPED: no private mount namespace with a tmpfs here (needs root)";
    EXPECT_EQ(result, 0);
  }
}

TEST_F(FileReplacement, ReadOnlyFileIsNotReplaced) {
  small_store();
  const std::string file = path("kept.qvl");
  testing::write_bytes(file, "read-only");
  chmod(file.c_str(), 0444);
  chmod(dir_.c_str(), 0777);
  // Root may write anything, so the save runs as nobody when root runs it.
  const int code = in_child([&] {
    constexpr uid_t kNobody = 65534;
    if (getuid() == 0 && (setgid(kNobody) != 0 || setuid(kNobody) != 0)) return kSkipped;
    Status status;
    dll_save_file(file.c_str(), &status);
    return status.code() == 111 ? 0 : 1;
  });
  if (code == kSkipped) GTEST_SKIP() << "SKIPPED: cannot become an ordinary user here";
  EXPECT_EQ(code, 0);
  EXPECT_EQ(read_bytes(file), "read-only");
  EXPECT_EQ(names_in(dir_).size(), 1u);
}

TEST_F(FileReplacement, ReplacementKeepsTheModeAndWritesThroughALink) {
  small_store();
  const std::string file = path("data.qvl");
  testing::write_bytes(file, "old");
  chmod(file.c_str(), 0640);
  const std::string link = path("link.qvl");
  std::filesystem::create_symlink("data.qvl", link);
  for (const Writer &writer : kWriters) {
    SCOPED_TRACE(writer.name);
    Status status;
    writer.write(link.c_str(), &status);
    EXPECT_EQ(status.code(), SONDEX_SUCCESS);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_NE(read_bytes(file), "old");
    struct stat info;
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(names_in(dir_).size(), 2u);
  }
}

TEST_F(FileReplacement, SaveKilledMidwayLeavesTheOldFileOrTheNewOneNeverAMixture) {
  const std::string file = path("data.qvl");
  const std::string expected_new = path("expected.qvl");
  small_store();
  Status status;
  dll_save_file(file.c_str(), &status);
  ASSERT_EQ(status.code(), SONDEX_SUCCESS);
  const std::string old_bytes = read_bytes(file);

  empty_engine();
  std::vector<PingMetric> records;
  for (int32_t i = 0; i < 1'000'000; ++i) records.push_back(record(i % 1000));
  add("http://history.test/", records);
  records.clear();
  dll_save_file(expected_new.c_str(), &status);
  ASSERT_EQ(status.code(), SONDEX_SUCCESS);
  const std::string new_bytes = read_bytes(expected_new);
  std::filesystem::remove(expected_new);
  ASSERT_EQ(new_bytes.size(), 33 + 4 + sizeof "http://history.test/" + 4 + 60'000'000u);

  // Killed when the new file beside the old one has reached these sizes.
  int killed_midway = 0;
  for (const uintmax_t reached : {uintmax_t{0}, uintmax_t{20'000'000}, uintmax_t{50'000'000}}) {
    SCOPED_TRACE(reached);
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
      Status out;
      dll_save_file(file.c_str(), &out);
      _exit(0);
    }
    ASSERT_GT(child, 0);
    bool seen = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!seen && std::chrono::steady_clock::now() < deadline && waitpid(child, nullptr, WNOHANG) == 0) {
      for (const auto &entry : std::filesystem::directory_iterator(dir_)) {
        std::error_code error;
        const uintmax_t size = entry.file_size(error);
        if (entry.path() != file && !error && size >= reached) seen = true;
      }
    }
    if (seen && kill(child, SIGKILL) == 0) {
      int child_status = 0;
      waitpid(child, &child_status, 0);
      if (WIFSIGNALED(child_status)) ++killed_midway;
    }
    const std::string after = read_bytes(file);
    EXPECT_TRUE(after == old_bytes || after == new_bytes) << "a mixture of " << after.size() << " bytes";
    // A killed save leaves its unfinished file beside; the next one starts
    // from the old file again.
    for (const auto &entry : std::filesystem::directory_iterator(dir_)) {
      if (entry.path() != file) std::filesystem::remove(entry.path());
    }
    testing::write_bytes(file, old_bytes);
  }
  EXPECT_GT(killed_midway, 0);
}

}  // namespace
}  // namespace sondex
