/*
 * Turns the buffered platform writer's and reader's results into data-file status codes, flushing
 * the signature at once so its failure stays apart from later writes.
 */
#include "store/vfile.h"

namespace sondex {
namespace {

constexpr const char kClass[] = "CVFile";

}  // namespace

void CVFile::write_signature(CStatus &status) {
  const size_t before = writer_.written();
  if (!writer_.write(kDataFileSignature, kSignatureSize) || !writer_.flush()) {
    status.set(kFileData, kClass, "signature write");
  }
  // The count is taken against the writer's running total, so only bytes stored by this call count
  // toward the 33.
  if (writer_.written() - before != kSignatureSize) status.set(kFileData, kClass, "signature length");
}

void CVFile::write(const void *data, size_t size, CStatus &status) {
  if (!writer_.write(data, size)) status.set(kFileData, kClass, "write");
}

size_t CVFile::read(void *data, size_t size, bool *failed) {
  size_t got = 0;
  *failed = !reader_.read(data, size, &got);
  return got;
}

void CVFile::close(CStatus &status) {
  bool writer_closed;
  if (status.is_ok()) {
    bool flushed = true;
    writer_closed = writer_.close(&flushed);
    if (!flushed) status.set(kFileData, kClass, "write");
  } else {
    // The call failed (a write, a vanished site): what it wrote never
    // replaces the file that was there.
    writer_closed = writer_.discard();
  }
  // The reader is closed whichever way the writer ended, and a failed close of either side
  // overrides the earlier status.
  const bool reader_closed = reader_.close();
  if (!writer_closed || !reader_closed) status.set(kClose, kClass, "close.file_handle");
}

}  // namespace sondex
