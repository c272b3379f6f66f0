#include "store/site_metrics.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace sondex {
namespace {

// Records are copied into a chunk's raw room byte for byte.
static_assert(std::is_trivially_copyable_v<PingMetric>);

// The first chunk of a site that grows record by record; each new one
// doubles the room up to kChunkRecords, so spare room stays below the
// records held.
constexpr size_t kFirstChunkRecords = 8;

}  // namespace

CSiteMetrics &CSiteMetrics::operator=(const CSiteMetrics &other) {
  chunks_ = other.chunks_;
  size_ = other.size_;
  last_used_ = other.last_used_;
  position_ = kNone;
  return *this;
}

void CSiteMetrics::rewind() {
  position_ = size_ == 0 ? kNone : 0;
  chunk_ = 0;
  offset_ = 0;
}

void CSiteMetrics::step(CStatus &status) {
  if (at_end()) {
    status.set_unknown(kNoCurrentRecord);
    return;
  }
  if (++position_ == size_) {
    position_ = kNone;
    return;
  }
  if (++offset_ == used_in(chunk_)) {
    ++chunk_;
    offset_ = 0;
  }
}

size_t CSiteMetrics::claim_in_last(size_t count) {
  if (chunks_.empty()) return 0;
  Chunk &last = *chunks_.back();
  count = std::min(count, last.capacity - last_used_);
  size_t expected = last_used_;
  // Fails when a copy sharing the chunk has written behind our records.
  if (count == 0 || !last.claimed.compare_exchange_strong(expected, last_used_ + count)) return 0;
  return count;
}

void CSiteMetrics::append(const PingMetric *records, size_t count) {
  while (count > 0) {
    size_t taken = claim_in_last(count);
    if (taken == 0 && !chunks_.empty() && last_used_ < chunks_.back()->capacity) {
      // A copy sharing the last chunk has written behind our records: go on
      // in a chunk of our own that starts with our part of it, so that every
      // chunk but the last stays full.
      const Chunk &shared = *chunks_.back();
      auto own = std::make_shared<Chunk>(shared.capacity);
      std::memcpy(own->records, shared.records, last_used_ * sizeof *records);
      own->claimed.store(last_used_);
      chunks_.back() = std::move(own);
      taken = claim_in_last(count);
    } else if (taken == 0) {
      const size_t growth = std::clamp(size_, kFirstChunkRecords, kChunkRecords);
      const size_t room = count > 1 ? std::min(count, kChunkRecords) : growth;
      chunks_.push_back(std::make_shared<Chunk>(room));
      last_used_ = 0;
      taken = claim_in_last(count);
    }
    std::memcpy(chunks_.back()->records + last_used_, records, taken * sizeof *records);
    last_used_ += taken;
    size_ += taken;
    records += taken;
    count -= taken;
  }
}

std::vector<PingMetric> CSiteMetrics::records() const {
  std::vector<PingMetric> all;
  all.reserve(size_);
  for_each_run([&all](const PingMetric *run, size_t count) { all.insert(all.end(), run, run + count); });
  return all;
}

}  // namespace sondex
