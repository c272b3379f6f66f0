#include "store/data_file.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/address.h"
#include "core/subscriber.h"
#include "store/local_time.h"
#include "store/vfile.h"

namespace sondex {
namespace {

constexpr const char kLoader[] = "dll_load_file";
// Records go to and from the file in runs of up to this many; a run's bytes
// are more than the platform file's buffer holds, so they pass straight
// between the file and the run.
constexpr size_t kRecordRun = 2048;

void encode_metric(const PingMetric &metric, LocalTimeCache &clock, unsigned char *block) {
  std::tm t{};
  if (!clock.to_fields(metric.time_stamp, &t)) clock.to_fields(0, &t);
  const int32_t fields[15] = {
      t.tm_year,   t.tm_mon,         t.tm_mday,      t.tm_hour,   t.tm_min,
      t.tm_sec,    t.tm_wday,        t.tm_yday,      t.tm_isdst,  metric.hops,
      metric.ping, metric.find_site, metric.connect, metric.rate, static_cast<int32_t>(metric.elapsed)};
  for (int32_t field : fields) {
    put_le32(block, static_cast<uint32_t>(field));
    block += 4;
  }
}

int32_t field_at(const unsigned char *block, int index) { return static_cast<int32_t>(get_le32(block + 4 * index)); }

// The time stamp of a record's local-time fields; 0 when they stand for no
// time from 1970 to 2^31-1 seconds, since every reader of the record converts
// it back to local time.
int32_t decode_time_stamp(const unsigned char *block, LocalTimeCache &clock) {
  std::tm t{};
  t.tm_year = field_at(block, 0);
  t.tm_mon = field_at(block, 1);
  t.tm_mday = field_at(block, 2);
  t.tm_hour = field_at(block, 3);
  t.tm_min = field_at(block, 4);
  t.tm_sec = field_at(block, 5);
  t.tm_isdst = field_at(block, 8);  // weekday and day of the year are not used
  int64_t seconds = 0;
  if (!clock.to_seconds(t, &seconds) || seconds < 0 || seconds > std::numeric_limits<int32_t>::max()) {
    return 0;
  }
  return static_cast<int32_t>(seconds);
}

PingMetric decode_metric(const unsigned char *block, LocalTimeCache &clock) {
  PingMetric metric;
  metric.hops = field_at(block, 9);
  metric.ping = field_at(block, 10);
  metric.find_site = field_at(block, 11);
  metric.connect = field_at(block, 12);
  metric.rate = field_at(block, 13);
  metric.elapsed = get_le32(block + 4 * 14);
  metric.time_stamp = decode_time_stamp(block, clock);
  return metric;
}

// The loader's view of the file: its bytes through a buffer large enough for
// any site head and a run of records, so fields are decoded where they lie.
class FileBytes {
 public:
  explicit FileBytes(CVFile &file) : file_(file), buffer_(new unsigned char[kSize]) {}

  // True when at least `size` bytes (at most kSize) are available; anything
  // less is the end of the data (a read error included: what was read
  // completely before it stays).
  bool ensure(size_t size) {
    if (end_ - begin_ >= size) return true;
    std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
    while (end_ < size) {
      bool failed = false;
      const size_t got = file_.read(buffer_.get() + end_, kSize - end_, &failed);
      end_ += got;
      if (got == 0 || failed) break;
    }
    return end_ >= size;
  }
  const unsigned char *data() const { return buffer_.get() + begin_; }
  size_t available() const { return end_ - begin_; }
  void consume(size_t size) { begin_ += size; }

  bool read_le32(uint32_t *value) {
    if (!ensure(4)) return false;
    *value = get_le32(data());
    consume(4);
    return true;
  }

 private:
  static constexpr size_t kSize = 256 * 1024;
  static_assert(kSize >= kAddressBufferSize && kSize >= kRecordRun * kMetricBlockSize);

  CVFile &file_;
  std::unique_ptr<unsigned char[]> buffer_;
  size_t begin_ = 0;
  size_t end_ = 0;
};

// Mutes the subscriber table for its lifetime, so it is unmuted on every
// path out of the load.
class MutedSubscribers {
 public:
  MutedSubscribers() { subscriber().mute(); }
  ~MutedSubscribers() { subscriber().unmute(); }
  MutedSubscribers(const MutedSubscribers &) = delete;
  MutedSubscribers &operator=(const MutedSubscribers &) = delete;
};

void read_site_blocks(CMetricStore &store, CVFile &file, CStatus &status) {
  FileBytes bytes(file);
  LocalTimeCache clock;
  std::string address;
  std::vector<PingMetric> run(kRecordRun);
  while (status.is_ok()) {
    // A site block's L must be 1 to the size of the reader's address buffer.
    uint32_t length = 0;
    if (!bytes.read_le32(&length)) return;
    if (length == 0 || length > kAddressBufferSize) {
      status.set(kFileData, kLoader, "address length");
      return;
    }
    if (!bytes.ensure(length)) return;
    const void *zero = std::memchr(bytes.data(), '\0', length);
    if (zero == nullptr) {
      status.set(kFileData, kLoader, "address length");
      return;
    }
    address.assign(reinterpret_cast<const char *>(bytes.data()),
                   static_cast<const unsigned char *>(zero) - bytes.data());
    bytes.consume(length);
    store.add_site(address, status);
    uint32_t count_bits = 0;
    if (!bytes.read_le32(&count_bits)) return;
    // A negative N reads no records. A huge N is never used to reserve
    // anything: the loop ends where the data does.
    int64_t left = static_cast<int32_t>(count_bits);
    while (left > 0 && status.is_ok()) {
      // A record cut short by the end of the data is dropped.
      if (!bytes.ensure(kMetricBlockSize)) return;
      const size_t count = std::min({static_cast<size_t>(left), bytes.available() / kMetricBlockSize, kRecordRun});
      for (size_t i = 0; i < count; ++i) run[i] = decode_metric(bytes.data() + i * kMetricBlockSize, clock);
      bytes.consume(count * kMetricBlockSize);
      store.add_results(run.data(), count, address, status);
      left -= static_cast<int64_t>(count);
    }
  }
}

// Writes one site's block; stops at the first failed write.
void write_site_block(CVFile &file, const std::string &address, const CSiteMetrics &metrics, LocalTimeCache &clock,
                      std::vector<unsigned char> &buffer, CStatus &status) {
  unsigned char field[4];
  put_le32(field, static_cast<uint32_t>(address.size() + 1));
  file.write(field, sizeof field, status);
  file.write(address.c_str(), address.size() + 1, status);
  put_le32(field, static_cast<uint32_t>(metrics.size()));
  file.write(field, sizeof field, status);
  metrics.for_each_run([&](const PingMetric *records, size_t count) {
    for (size_t done = 0; done < count && status.is_ok();) {
      const size_t part = std::min(count - done, kRecordRun);
      for (size_t i = 0; i < part; ++i) encode_metric(records[done + i], clock, &buffer[i * kMetricBlockSize]);
      file.write(buffer.data(), part * kMetricBlockSize, status);
      done += part;
    }
  });
}

}  // namespace

void save_data_file(CMetricStore &store, const char *path, CStatus &status) {
  CVFile file;
  if (!file.create(path)) {
    status.set(kCreateFile, "dll_save_file", "CreateFile");
    return;
  }
  file.write_signature(status);
  if (status.is_ok()) {
    SiteList sites;
    store.list_sites(sites);
    CSiteMetrics metrics;
    LocalTimeCache clock;
    std::vector<unsigned char> buffer(kRecordRun * kMetricBlockSize);
    for (const std::string &address : sites) {
      if (!status.is_ok()) break;
      // A copy shares the site's records, so taking it is cheap and the
      // store's lock is held only for that moment.
      store.copy_site_metrics(address, metrics, status);
      if (!status.is_ok()) break;
      write_site_block(file, address, metrics, clock, buffer, status);
    }
  }
  file.close(status);
}

void load_data_file(CMetricStore &store, const char *path, CStatus &status) {
  CVFile file;
  if (!file.open(path)) {
    status.set(kCreateFile, kLoader, "CreateFile");
    return;
  }
  char signature[kSignatureSize];
  bool failed = false;
  const size_t got = file.read(signature, sizeof signature, &failed);
  if (failed) status.set(kFileData, kLoader, "signature read");
  if (got < sizeof signature) {
    status.set(kFileData, kLoader, "signature length");
  } else if (std::memcmp(signature, kDataFileSignature, kSignatureSize) != 0) {
    status.set(kFileData, kLoader, "signature mismatch");
  }
  if (status.is_ok()) {
    const MutedSubscribers muted;
    read_site_blocks(store, file, status);
  }
  file.close(status);
}

}  // namespace sondex
