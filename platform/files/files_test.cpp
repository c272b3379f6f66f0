#include "files.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

namespace platform {
namespace {

class Files : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/quorvel-files-XXXXXX";
    const int fd = mkstemp(pattern);
    ASSERT_GE(fd, 0);
    ::close(fd);
    path_ = pattern;
  }
  void TearDown() override { unlink(path_.c_str()); }
  std::string path_;
};

TEST_F(Files, PiecesSpanningManyBuffersComeBackInOtherPieces) {
  std::string data(200000, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 31 % 251);

  FileWriter writer;
  ASSERT_TRUE(writer.create(path_.c_str()));
  for (size_t at = 0; at < data.size(); at += 7) {
    ASSERT_TRUE(writer.write(data.data() + at, std::min<size_t>(7, data.size() - at)));
  }
  bool flushed = false;
  EXPECT_TRUE(writer.close(&flushed));
  EXPECT_TRUE(flushed);
  EXPECT_EQ(writer.written(), data.size());

  FileReader reader;
  ASSERT_TRUE(reader.open(path_.c_str()));
  std::string back;
  char piece[13];
  size_t got = 0;
  do {
    ASSERT_TRUE(reader.read(piece, sizeof piece, &got));
    back.append(piece, got);
  } while (got == sizeof piece);
  EXPECT_EQ(back, data);
  // At the end every read delivers nothing, without an error.
  EXPECT_TRUE(reader.read(piece, sizeof piece, &got));
  EXPECT_EQ(got, 0u);
  EXPECT_TRUE(reader.close());
}

TEST_F(Files, WriteFailureShowsAtTheFlushAndStaysFailed) {
  FileWriter writer;
  ASSERT_TRUE(writer.create("/dev/full"));
  EXPECT_TRUE(writer.write("abc", 3));  // only buffered so far
  EXPECT_FALSE(writer.flush());
  EXPECT_TRUE(writer.failed());
  EXPECT_EQ(writer.written(), 0u);
  EXPECT_FALSE(writer.write("d", 1));
  bool flushed = true;
  EXPECT_TRUE(writer.close(&flushed));
  EXPECT_FALSE(flushed);
}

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

}  // namespace
}  // namespace platform
