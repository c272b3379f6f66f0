// Buffered file writing and reading on POSIX open/read/write.
//
// The engine's data file and export go through these two classes, so the
// number of system calls does not depend on how many small fields a caller
// writes or reads. Each object owns its descriptor and closes it in its
// destructor when the caller did not. Not thread-safe: one object belongs to
// one thread at a time.
#ifndef QUORVEL_PLATFORM_FILES_H_
#define QUORVEL_PLATFORM_FILES_H_

#include <cstddef>
#include <memory>
#include <string>

namespace platform {

class FileWriter {
 public:
  FileWriter();
  ~FileWriter();
  FileWriter(const FileWriter &) = delete;
  FileWriter &operator=(const FileWriter &) = delete;

  // Opens `path` to be written anew. When it names a regular file or nothing
  // (a symbolic link is followed to what it names), the bytes go to a new
  // file beside it, which takes its place only at a successful close(): until
  // then, and for good when anything fails, a file that was there stays as it
  // was. The new file gets the old one's permissions (mode 0666 before the
  // umask when there was none). Anything else that opens for writing (a
  // device such as /dev/null) is written in place, as it cannot be replaced.
  // False when it cannot be opened or created, when the old file is not
  // writable, or when `path` is a folder, a named pipe or a socket (opening
  // a pipe could wait for good).
  bool create(const char *path);

  // Buffers `size` bytes and passes full buffers to the file; a piece of a
  // buffer's size or more goes to the file at once, after the bytes buffered
  // before it. A failure of
  // the file shows at the call whose bytes could not be passed on, which may
  // be a later write, flush() or close() than the one that supplied them.
  // Once a write to the file has failed every later write and flush fails
  // too, and nothing more reaches the file. True when no failure occurred.
  bool write(const void *data, size_t size);
  // Passes every buffered byte to the file; false on failure (as above).
  bool flush();
  // The number of bytes that have reached the file so far.
  size_t written() const { return written_; }
  // True once a write to the file has failed.
  bool failed() const { return failed_; }

  // Flushes, then closes the descriptor; a new file is first put on the
  // disk and then, once closed, renamed over the old one. The outcomes are
  // kept apart because callers report them differently: `flushed` receives
  // whether every byte reached the file in its place (the flush, the sync and
  // the rename); the return value is the close's. When either fails the new
  // file is removed. Closing a writer that is not open returns true.
  bool close(bool *flushed);
  // Closes without putting a new file in place: it is removed, and the old
  // file stays as it was. Returns the close's result. The destructor
  // discards a writer that was not closed.
  bool discard();

 private:
  // Closes the descriptor; the new file is removed unless `keep`.
  bool close_descriptor(bool keep);
  // Asks the disk to start writing a new file's bytes written so far, once
  // enough have come since the last time.
  void start_writeback();

  int fd_ = -1;
  // Set while the bytes go to a new file that is to replace `target_`.
  std::string replacement_;
  std::string target_;
  bool failed_ = false;
  size_t used_ = 0;
  size_t written_ = 0;
  size_t writeback_ = 0;  // bytes whose writing to the disk has been started
  std::unique_ptr<char[]> buffer_;
};

class FileReader {
 public:
  FileReader();
  ~FileReader();
  FileReader(const FileReader &) = delete;
  FileReader &operator=(const FileReader &) = delete;

  // Opens an existing file for reading. False when it cannot be opened, or is
  // a named pipe or a socket (opening a pipe could wait for good).
  bool open(const char *path);

  // Copies up to `size` bytes into `data` and stores how many arrived in
  // `*got`; fewer than `size` means the end of the file was met. False when
  // the file reported an error (`*got` still tells what arrived before it).
  // Never reads ahead of the caller by more than one buffer; a request of a
  // buffer's size or more is read straight into `data` once the buffer is
  // used up.
  bool read(void *data, size_t size, size_t *got);

  // Closes the descriptor; false when the close failed. Closing a reader
  // that is not open returns true.
  bool close();

 private:
  // Refills the buffer; false on an error. An empty buffer afterwards means
  // the end of the file.
  bool fill();

  int fd_ = -1;
  size_t begin_ = 0;
  size_t end_ = 0;
  std::unique_ptr<char[]> buffer_;
};

}  // namespace platform

#endif  // QUORVEL_PLATFORM_FILES_H_
