/*
 * Tests FileWriter and FileReader on real paths under /tmp. It covers a round trip in mixed piece
 * sizes, the rule that a new file replaces the old one only at close, a write failure on
 * /dev/full, calls on objects that never opened, and the refusal of pipes, sockets and folders.
 * Each test gets a fresh empty file from the Files fixture, and uses that path or adds a suffix to
 * it for other kinds of file.
 */
#include "files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "fifo_testing.h"

namespace platform {
namespace {

// Gives each test the path of an empty file made by mkstemp, so tests do not share paths. TearDown
// removes only that path; files a test makes at derived paths are removed by the test itself.
class Files : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/quorvel-files-XXXXXX";
    const int fd = mkstemp(pattern);
    // Only the unique name is kept; the writer and reader open the path themselves.
    ASSERT_GE(fd, 0);
    ::close(fd);
    path_ = pattern;
  }
  void TearDown() override { unlink(path_.c_str()); }
  std::string path_;
};

// Small pieces spanning many buffers, and pieces larger than the buffer
// (which pass it by) mixed with small ones, come back in other pieces in
// their order.
TEST_F(Files, PiecesSpanningManyBuffersComeBackInOtherPieces) {
  const struct {
    size_t size;
    std::vector<size_t> writes;  // piece sizes, repeated
    std::vector<size_t> reads;
  } cases[] = {
      {200000, {7}, {13}},
      {600000, {5, 70000, 3, 65536, 100000, 1, 65535}, {10, 200000, 7, 65536, 3, 131072}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.size);
    std::string data(c.size, '\0');
    // The pattern repeats every 251 bytes, so a piece delivered at the wrong offset or twice shows
    // as a mismatch. For example, byte 9 is 279 mod 251 = 28.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 31 % 251);

    FileWriter writer;
    ASSERT_TRUE(writer.create(path_.c_str()));
    for (size_t at = 0, i = 0; at < data.size(); ++i) {
      // The last piece is cut to what is left: with 200000 bytes in pieces of 7, piece 28571
      // starts at 199997 and takes 3.
      const size_t size = std::min(c.writes[i % c.writes.size()], data.size() - at);
      ASSERT_TRUE(writer.write(data.data() + at, size));
      at += size;
    }
    bool flushed = false;
    EXPECT_TRUE(writer.close(&flushed));
    EXPECT_TRUE(flushed);
    // written() counts bytes that reached the file, so after a successful close it must equal
    // everything supplied.
    EXPECT_EQ(writer.written(), data.size());

    FileReader reader;
    ASSERT_TRUE(reader.open(path_.c_str()));
    std::string back;
    // One scratch buffer, sized for the largest read, serves every read size in the cycle.
    std::string piece(*std::max_element(c.reads.begin(), c.reads.end()), '\0');
    size_t got = 0;
    for (size_t i = 0;; ++i) {
      const size_t size = c.reads[i % c.reads.size()];
      ASSERT_TRUE(reader.read(piece.data(), size, &got));
      back.append(piece.data(), got);
      // A short count marks the end of the file. With 200000 bytes read 13 at a time, read 15385
      // gets 8 and ends the loop.
      if (got < size) break;
    }
    EXPECT_TRUE(back == data);
    EXPECT_EQ(back.size(), data.size());
    // At the end every read delivers nothing, without an error.
    EXPECT_TRUE(reader.read(piece.data(), c.reads[0], &got));
    EXPECT_EQ(got, 0u);
    EXPECT_TRUE(reader.close());
  }
}

// The bytes of the file at `path`.
std::string contents(const std::string &path) {
  FileReader reader;
  std::string bytes;
  if (!reader.open(path.c_str())) return "<none>";
  char piece[256];
  size_t got = 0;
  while (reader.read(piece, sizeof piece, &got) && got > 0) bytes.append(piece, got);
  return bytes;
}

TEST_F(Files, OldFileStaysUntilTheNewOneIsClosedAndGoesOnlyThen) {
  {
    FileWriter first;
    ASSERT_TRUE(first.create(path_.c_str()));
    ASSERT_TRUE(first.write("old", 3));
    bool flushed = false;
    ASSERT_TRUE(first.close(&flushed));
    ASSERT_TRUE(flushed);
  }
  // The path already holds "old". Each case writes "new" and ends the writer its own way, and only
  // a successful close puts "new" in place.
  const struct {
    const char *name;
    void (*end)(FileWriter &);
    const char *after;
  } cases[] = {
      {"discarded", [](FileWriter &w) { EXPECT_TRUE(w.discard()); }, "old"},
      {"destroyed unclosed", [](FileWriter &) {}, "old"},
      {"closed",
       [](FileWriter &w) {
         bool flushed = false;
         EXPECT_TRUE(w.close(&flushed));
         EXPECT_TRUE(flushed);
       },
       "new"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    {
      // Scoped so the writer is destroyed before the path is read again; in the unclosed case,
      // destruction is what discards the new file.
      FileWriter writer;
      ASSERT_TRUE(writer.create(path_.c_str()));
      ASSERT_TRUE(writer.write("new", 3));
      ASSERT_TRUE(writer.flush());
      EXPECT_EQ(contents(path_), "old");  // written, but not in place yet
      c.end(writer);
    }
    EXPECT_EQ(contents(path_), c.after);
  }
}

TEST_F(Files, WriteFailureShowsAtTheFlushAndStaysFailed) {
  FileWriter writer;
  // /dev/full is a character device, so it is written in place, and every write to it fails for
  // lack of space.
  ASSERT_TRUE(writer.create("/dev/full"));
  EXPECT_TRUE(writer.write("abc", 3));  // only buffered so far
  EXPECT_FALSE(writer.flush());
  EXPECT_TRUE(writer.failed());
  EXPECT_EQ(writer.written(), 0u);
  // After the failure, even a write that would fit in the buffer fails.
  EXPECT_FALSE(writer.write("d", 1));
  bool flushed = true;
  // close() returns the descriptor close's result, true here, while `flushed` carries the earlier
  // write failure.
  EXPECT_TRUE(writer.close(&flushed));
  EXPECT_FALSE(flushed);
}

// Every open below fails, so both objects stay unopened. The later calls exercise the not-open
// paths: write and read fail, read still sets `*got` to 0, and close returns true.
TEST_F(Files, UnopenablePathsAndClosedObjects) {
  FileWriter writer;
  FileReader reader;
  EXPECT_FALSE(writer.create("/nonexistent-folder/x"));
  EXPECT_FALSE(writer.create(nullptr));
  EXPECT_FALSE(reader.open("/nonexistent-folder/x"));
  EXPECT_FALSE(reader.open(nullptr));
  EXPECT_FALSE(writer.write("a", 1));
  size_t got = 1;
  char byte;
  EXPECT_FALSE(reader.read(&byte, 1, &got));
  EXPECT_EQ(got, 0u);
  bool flushed = false;
  EXPECT_TRUE(writer.close(&flushed));
  EXPECT_TRUE(flushed);
  EXPECT_TRUE(reader.close());
}

TEST_F(Files, NamedPipesAndSocketsAreRefusedWithoutWaiting) {
  using testing::FifoUse;
  const std::string fifo = path_ + ".fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  FileReader reader;
  FileWriter writer;
  bool opened = true;
  EXPECT_TRUE(testing::returns_without_a_partner(fifo, FifoUse::reads, [&] { opened = reader.open(fifo.c_str()); }));
  EXPECT_FALSE(opened);
  reader.close();  // had it opened, the pipe would have a reader now
  opened = true;
  EXPECT_TRUE(testing::returns_without_a_partner(fifo, FifoUse::writes, [&] { opened = writer.create(fifo.c_str()); }));
  EXPECT_FALSE(opened);
  bool flushed;
  writer.close(&flushed);

  // With a reader at the other end the open would not wait, but a pipe is
  // still no file.
  const int other_end = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(other_end, 0);
  // The read end was opened with O_NONBLOCK, so it needs no writer. With it in place an open for
  // writing would not wait, so this refusal comes from the check of the file's kind.
  EXPECT_FALSE(writer.create(fifo.c_str()));
  ::close(other_end);
  unlink(fifo.c_str());

  const std::string socket_path = path_ + ".socket";
  const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Copying at most one byte less than sun_path keeps its last byte as the zero from the `{}`
  // initialisation.
  std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
  // bind creates the socket file at the path, which the open and create then meet.
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
  EXPECT_FALSE(reader.open(socket_path.c_str()));
  EXPECT_FALSE(writer.create(socket_path.c_str()));
  ::close(listener);
  // Closing the listener leaves the socket file behind; unlink removes it.
  unlink(socket_path.c_str());
}

TEST_F(Files, AFolderOpensForReadingButItsReadFails) {
  char pattern[] = "/tmp/quorvel-folder-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  FileReader reader;
  // A folder opens read-only, but reading it fails (EISDIR on Linux), and the writer refuses it
  // outright.
  ASSERT_TRUE(reader.open(pattern));
  char byte;
  size_t got = 1;
  EXPECT_FALSE(reader.read(&byte, 1, &got));
  EXPECT_EQ(got, 0u);
  FileWriter writer;
  EXPECT_FALSE(writer.create(pattern));
  rmdir(pattern);
}

}  // namespace
}  // namespace platform
