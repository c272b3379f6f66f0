#include "files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

namespace platform {
namespace {

constexpr size_t kBufferSize = 64 * 1024;
// A new file's bytes are handed to the disk in steps of this size.
constexpr size_t kWritebackStep = 4 * 1024 * 1024;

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

// `path` with its symbolic links followed to what they finally name, which
// need not exist; `path` itself when a link cannot be read or they loop.
std::string follow_links(const std::string &path) {
  constexpr int kMostLinks = 40;  // as the kernel allows
  std::string current = path;
  for (int i = 0; i < kMostLinks; ++i) {
    struct stat info;
    if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return current;
    std::string target(static_cast<size_t>(info.st_size) + 1, '\0');
    const ssize_t n = ::readlink(current.c_str(), target.data(), target.size());
    if (n <= 0 || static_cast<size_t>(n) >= target.size()) return path;
    target.resize(static_cast<size_t>(n));
    const size_t slash = current.rfind('/');
    current = target.front() == '/' || slash == std::string::npos ? target : current.substr(0, slash + 1) + target;
  }
  return path;
}

// Creates a new file beside `target`, named after it and hidden from folder
// listings; -1 when none can be created. Its name goes to `*name`.
int create_beside(const std::string &target, std::string *name) {
  static std::atomic<unsigned> counter{0};
  const size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  for (int attempt = 0; attempt < 100; ++attempt) {
    *name = folder + "." + base + ".saving-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    const int fd = ::open(name->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// Puts the folder's entries on the disk, so that a rename in it lasts.
void sync_folder_of(const std::string &path) {
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

FileWriter::FileWriter() : buffer_(new char[kBufferSize]) {}

FileWriter::~FileWriter() { discard(); }

bool FileWriter::create(const char *path) {
  discard();
  failed_ = false;
  used_ = 0;
  written_ = 0;
  writeback_ = 0;
  if (path == nullptr) return false;
  const std::string target = follow_links(path);
  struct stat old;
  const bool exists = ::stat(target.c_str(), &old) == 0;
  if (exists && !S_ISREG(old.st_mode)) {
    fd_ = open_file(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    return fd_ >= 0;
  }
  // Replacing a file must not get round its being read-only.
  if (exists && ::access(target.c_str(), W_OK) != 0) return false;
  fd_ = create_beside(target, &replacement_);
  if (fd_ < 0) {
    replacement_.clear();
    return false;
  }
  target_ = target;
  if (exists) {
    ::fchmod(fd_, old.st_mode & 07777);
    // Only a privileged caller can keep another user's ownership; for
    // anyone else this fails harmlessly.
    [[maybe_unused]] const int kept_owner = ::fchown(fd_, old.st_uid, old.st_gid);
  }
  return true;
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
  start_writeback();
  return true;
}

void FileWriter::start_writeback() {
  // Only a new file is synced at close; the disk starts on its bytes while
  // the caller produces more, so the sync finds little left to do. A
  // failure here shows at that sync.
  if (replacement_.empty() || written_ - writeback_ < kWritebackStep) return;
  ::sync_file_range(fd_, static_cast<off_t>(writeback_), static_cast<off_t>(written_ - writeback_),
                    SYNC_FILE_RANGE_WRITE);
  writeback_ = written_;
}

bool FileWriter::write(const void *data, size_t size) {
  if (fd_ < 0 || failed_) return false;
  const char *bytes = static_cast<const char *>(data);
  if (size >= kBufferSize) {
    // Copying a large piece through the buffer gains nothing: the buffered
    // bytes go first, then the piece itself.
    if (!flush()) return false;
    const size_t done = write_all(fd_, bytes, size);
    written_ += done;
    failed_ = done < size;
    if (!failed_) start_writeback();
    return !failed_;
  }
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
  if (fd_ < 0) {
    *flushed = true;
    return true;
  }
  bool ok = flush();
  if (!replacement_.empty()) ok = ok && ::fsync(fd_) == 0;
  const bool closed = close_descriptor(ok);
  if (ok && closed && !replacement_.empty()) {
    ok = ::rename(replacement_.c_str(), target_.c_str()) == 0;
    if (ok) {
      sync_folder_of(target_);
    } else {
      ::unlink(replacement_.c_str());
    }
  }
  replacement_.clear();
  target_.clear();
  *flushed = ok;
  return closed;
}

bool FileWriter::discard() {
  const bool closed = close_descriptor(false);
  replacement_.clear();
  target_.clear();
  return closed;
}

bool FileWriter::close_descriptor(bool keep) {
  used_ = 0;
  if (fd_ < 0) return true;
  const bool closed = close_fd(fd_);
  if ((!keep || !closed) && !replacement_.empty()) ::unlink(replacement_.c_str());
  return closed;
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
    if (begin_ == end_ && size - *got >= kBufferSize) {
      // A large read goes straight into the caller's memory.
      const ssize_t n = ::read(fd_, out + *got, size - *got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return false;
      if (n == 0) break;  // end of the file
      *got += static_cast<size_t>(n);
      continue;
    }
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
