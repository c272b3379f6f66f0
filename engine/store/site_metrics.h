// CSiteMetrics: the records of one site, oldest first, with a read cursor.
//
// The store keeps one per site and hands out copies; only readers move the
// cursor of their own copy. Not thread-safe: a copy belongs to its reader.
//
// Records live in chunks shared between an object and its copies, so a copy
// costs one pointer per chunk (up to kChunkRecords records), not the
// records. A chunk's records are never changed once written: an append
// writes only behind every record that any copy sees, claiming the slot
// with an atomic counter, and an append whose slot another copy has already
// claimed goes on in a private copy of that chunk. So the store may append to a site
// while readers walk their copies without its lock, as long as each copy was
// taken under it.
#ifndef SONDEX_STORE_SITE_METRICS_H_
#define SONDEX_STORE_SITE_METRICS_H_

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "core/status.h"
#include "store/ping_metric.h"

namespace sondex {

class CSiteMetrics {
 public:
  // The most records a chunk holds.
  static constexpr size_t kChunkRecords = 4096;

  CSiteMetrics() = default;
  // A copy has the records but no current record.
  CSiteMetrics(const CSiteMetrics &other) : chunks_(other.chunks_), size_(other.size_), last_used_(other.last_used_) {}
  CSiteMetrics &operator=(const CSiteMetrics &other);

  // The first record becomes current; none when there are no records.
  void rewind();
  // True when no record is current.
  bool at_end() const { return position_ == kNone; }
  // The next record becomes current (none after the last). Without a current
  // record: 400 "UNKNOWN" "UNKNOWN", and the cursor stays at none.
  void step(CStatus &status);
  // A copy of the current record; a cleared record when none is current.
  PingMetric current() const { return at_end() ? PingMetric{} : chunks_[chunk_]->records[offset_]; }
  // The number of records while one is current, else 0.
  size_t positioned_count() const { return at_end() ? 0 : size_; }
  // The export line of the current record (no line end); empty when none.
  std::string current_as_text() const;

  void append(const PingMetric &metric) { append(&metric, 1); }
  // Appends `count` records in order. A run appended at once goes into
  // chunks of just its size, so loaded records take no spare room.
  void append(const PingMetric *records, size_t count);
  size_t size() const { return size_; }

  // Calls `visit(records, count)` for each run of consecutive records,
  // oldest first; the runs together are every record.
  template <typename Visit>
  void for_each_run(Visit &&visit) const {
    for (size_t i = 0; i < chunks_.size(); ++i) visit(chunks_[i]->records, used_in(i));
  }
  // A copy of every record, oldest first.
  std::vector<PingMetric> records() const;

 private:
  static constexpr size_t kNone = static_cast<size_t>(-1);

  // Room for `capacity` records, left unset until they are appended.
  struct Chunk {
    explicit Chunk(size_t size)
        : capacity(size), records(static_cast<PingMetric *>(::operator new(size * sizeof(PingMetric)))) {}
    ~Chunk() { ::operator delete(records); }
    Chunk(const Chunk &) = delete;
    Chunk &operator=(const Chunk &) = delete;

    const size_t capacity;
    PingMetric *const records;
    // Slots written, or being written, through some object sharing the
    // chunk; it only grows.
    std::atomic<size_t> claimed{0};
  };

  // The records of chunk `i` that this object holds: every chunk but the
  // last is full.
  size_t used_in(size_t i) const { return i + 1 == chunks_.size() ? last_used_ : chunks_[i]->capacity; }
  // Claims up to `count` slots behind the last chunk's records; how many.
  size_t claim_in_last(size_t count);

  std::vector<std::shared_ptr<Chunk>> chunks_;
  size_t size_ = 0;
  size_t last_used_ = 0;  // records of the last chunk that this object holds
  // The cursor: record number, and its chunk and place there.
  size_t position_ = kNone;
  size_t chunk_ = 0;
  size_t offset_ = 0;
};

}  // namespace sondex

#endif  // SONDEX_STORE_SITE_METRICS_H_
