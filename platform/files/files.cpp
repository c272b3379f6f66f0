#include "files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {
namespace {

constexpr size_t kBufferSize = 64 * 1024;

// Writes all `size` bytes, resuming after short writes and interruptions.
// Returns the number of bytes written; fewer than `size` means failure.
size_t write_all(int fd, const char *data, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

// Opens `path` as a file to read or write; -1 when it cannot be opened.
// Named pipes and sockets are refused: opening a pipe waits until another
// process opens its other end, which may never happen and would hold the
// caller (often the GUI's thread) for good. The open is therefore made
// without blocking, and blocking is restored for the reads and writes once
// the file has proved to be neither. Folders and devices open as before;
// their reads and writes report what they do not allow.
int open_file(const char *path, int flags, mode_t mode) {
  const int fd = ::open(path, flags | O_NONBLOCK | O_CLOEXEC, mode);
  if (fd < 0) return -1;
  struct stat info;
  const int status = ::fcntl(fd, F_GETFL);
  if (::fstat(fd, &info) != 0 || S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode) || status < 0 ||
      ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool close_fd(int &fd) {
  if (fd < 0) return true;
  // After close() fails with EINTR the descriptor is released on Linux, so it
  // is never retried.
  const bool ok = ::close(fd) == 0;
  fd = -1;
  return ok;
}

}  // namespace

FileWriter::FileWriter() : buffer_(new char[kBufferSize]) {}

FileWriter::~FileWriter() {
  bool flushed;
  close(&flushed);
}

bool FileWriter::create(const char *path) {
  bool flushed;
  close(&flushed);
  failed_ = false;
  used_ = 0;
  written_ = 0;
  if (path == nullptr) return false;
  fd_ = open_file(path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  return fd_ >= 0;
}

bool FileWriter::flush() {
  if (fd_ < 0 || failed_) return false;
  const size_t done = write_all(fd_, buffer_.get(), used_);
  written_ += done;
  if (done < used_) {
    failed_ = true;
    return false;
  }
  used_ = 0;
  return true;
}

bool FileWriter::write(const void *data, size_t size) {
  if (fd_ < 0 || failed_) return false;
  const char *bytes = static_cast<const char *>(data);
  while (size > 0) {
    if (used_ == kBufferSize && !flush()) return false;
    const size_t part = size < kBufferSize - used_ ? size : kBufferSize - used_;
    std::memcpy(buffer_.get() + used_, bytes, part);
    used_ += part;
    bytes += part;
    size -= part;
  }
  return true;
}

bool FileWriter::close(bool *flushed) {
  *flushed = fd_ < 0 || flush();
  used_ = 0;
  return close_fd(fd_);
}

FileReader::FileReader() : buffer_(new char[kBufferSize]) {}

FileReader::~FileReader() { close(); }

bool FileReader::open(const char *path) {
  close();
  begin_ = end_ = 0;
  if (path == nullptr) return false;
  fd_ = open_file(path, O_RDONLY, 0);
  return fd_ >= 0;
}

bool FileReader::fill() {
  begin_ = end_ = 0;
  for (;;) {
    const ssize_t n = ::read(fd_, buffer_.get(), kBufferSize);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    end_ = static_cast<size_t>(n);
    return true;
  }
}

bool FileReader::read(void *data, size_t size, size_t *got) {
  *got = 0;
  if (fd_ < 0) return false;
  char *out = static_cast<char *>(data);
  while (*got < size) {
    if (begin_ == end_) {
      if (!fill()) return false;
      if (end_ == 0) break;  // end of the file
    }
    const size_t part = size - *got < end_ - begin_ ? size - *got : end_ - begin_;
    std::memcpy(out + *got, buffer_.get() + begin_, part);
    begin_ += part;
    *got += part;
  }
  return true;
}

bool FileReader::close() {
  begin_ = end_ = 0;
  return close_fd(fd_);
}

}  // namespace platform
