// CVFile: the engine's data-file writer and reader over the buffered platform
// files, turning file failures into the data file's status codes.
//
// One CVFile is used either for writing (create, write_signature, write) or
// for reading (open, read), then closed once. Because writes are buffered, a
// failure of the file may surface at a later write or at close than the one
// that supplied the bytes; it is reported as 102 "CVFile" "write" either way,
// and the signature is passed to the file at once so that its failures are
// told apart. Not thread-safe: one CVFile belongs to one call.
#ifndef SONDEX_STORE_VFILE_H_
#define SONDEX_STORE_VFILE_H_

#include <cstddef>
#include <cstdint>

#include "core/status.h"
#include "files.h"

namespace sondex {

// "vantor ping metrics file ver 1.0" and its zero byte.
inline constexpr char kDataFileSignature[] = "vantor ping metrics file ver 1.0";
inline constexpr size_t kSignatureSize = sizeof kDataFileSignature;  // 33

class CVFile {
 public:
  // Opens `path` to be written anew; false when it cannot. The file there
  // is replaced only when close() finds the call successful
  // (platform::FileWriter).
  bool create(const char *path) { return writer_.create(path); }
  // Writes the signature and passes it to the file at once: 102 "CVFile"
  // "signature write" when that fails, then "signature length" when fewer
  // than 33 bytes reached the file (so a write that stores nothing ends with
  // the latter).
  void write_signature(CStatus &status);
  // 102 "CVFile" "write" when the bytes, or earlier buffered ones, cannot be
  // written. After a failure nothing more reaches the file.
  void write(const void *data, size_t size, CStatus &status);

  // Opens an existing file for reading; false when it cannot.
  bool open(const char *path) { return reader_.open(path); }
  // Reads up to `size` bytes; returns how many arrived (fewer at the end of
  // the data). `*failed` is set when the file reported an error.
  size_t read(void *data, size_t size, bool *failed);

  // Closes whichever side is open. A writer whose call is still successful
  // writes its buffered bytes and puts the new file in place; a failure there
  // is 102 "CVFile" "write". A writer whose call already failed is discarded,
  // leaving the old file as it was. A failed close is 110 "CVFile"
  // "close.file_handle" (the later failure wins, as always).
  void close(CStatus &status);

 private:
  platform::FileWriter writer_;
  platform::FileReader reader_;
};

// Little-endian 32-bit fields of the data file, whatever the host's order.
inline void put_le32(unsigned char *p, uint32_t value) {
  p[0] = static_cast<unsigned char>(value);
  p[1] = static_cast<unsigned char>(value >> 8);
  p[2] = static_cast<unsigned char>(value >> 16);
  p[3] = static_cast<unsigned char>(value >> 24);
}
inline uint32_t get_le32(const unsigned char *p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace sondex

#endif  // SONDEX_STORE_VFILE_H_
