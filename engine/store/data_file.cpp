#include "store/data_file.h"

#include <array>
#include <cstring>
#include <ctime>
#include <limits>
#include <string_view>

#include "clock.h"
#include "core/address.h"
#include "core/subscriber.h"
#include "store/vfile.h"

namespace sondex {
namespace {

constexpr const char kLoader[] = "dll_load_file";

void encode_metric(const PingMetric &metric, unsigned char *block) {
  std::tm t{};
  if (!platform::local_time(metric.time_stamp, &t)) platform::local_time(0, &t);
  const int32_t fields[15] = {t.tm_year, t.tm_mon,  t.tm_mday,        t.tm_hour,       t.tm_min,
                              t.tm_sec,  t.tm_wday, t.tm_yday,        t.tm_isdst,      metric.hops,
                              metric.ping, metric.find_site, metric.connect, metric.rate,
                              static_cast<int32_t>(metric.elapsed)};
  for (int32_t field : fields) {
    put_le32(block, static_cast<uint32_t>(field));
    block += 4;
  }
}

int32_t field_at(const unsigned char *block, int index) {
  return static_cast<int32_t>(get_le32(block + 4 * index));
}

// The time stamp of a record's local-time fields; 0 when they stand for no
// time from 1970 to 2^31-1 seconds, since every reader of the record converts
// it back to local time.
int32_t decode_time_stamp(const unsigned char *block) {
  std::tm t{};
  t.tm_year = field_at(block, 0);
  t.tm_mon = field_at(block, 1);
  t.tm_mday = field_at(block, 2);
  t.tm_hour = field_at(block, 3);
  t.tm_min = field_at(block, 4);
  t.tm_sec = field_at(block, 5);
  t.tm_isdst = field_at(block, 8);  // weekday and day of the year are not used
  int64_t seconds = 0;
  if (!platform::make_local_time(t, &seconds) || seconds < 0 || seconds > std::numeric_limits<int32_t>::max()) {
    return 0;
  }
  return static_cast<int32_t>(seconds);
}

PingMetric decode_metric(const unsigned char *block) {
  PingMetric metric;
  metric.hops = field_at(block, 9);
  metric.ping = field_at(block, 10);
  metric.find_site = field_at(block, 11);
  metric.connect = field_at(block, 12);
  metric.rate = field_at(block, 13);
  metric.elapsed = get_le32(block + 4 * 14);
  metric.time_stamp = decode_time_stamp(block);
  return metric;
}

// True when all `size` bytes arrived; anything less is the end of the data
// (a read error included: what was read completely before it stays).
bool read_exact(CVFile &file, void *data, size_t size) {
  bool failed = false;
  return file.read(data, size, &failed) == size;
}

bool read_le32(CVFile &file, uint32_t *value) {
  unsigned char bytes[4];
  if (!read_exact(file, bytes, sizeof bytes)) return false;
  *value = get_le32(bytes);
  return true;
}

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
  // A site block's L must be 1 to the size of this buffer.
  std::array<char, kAddressBufferSize> buffer;
  unsigned char block[kMetricBlockSize];
  while (status.is_ok()) {
    uint32_t length = 0;
    if (!read_le32(file, &length)) return;
    if (length == 0 || length > buffer.size()) {
      status.set(kFileData, kLoader, "address length");
      return;
    }
    if (!read_exact(file, buffer.data(), length)) return;
    const void *zero = std::memchr(buffer.data(), '\0', length);
    if (zero == nullptr) {
      status.set(kFileData, kLoader, "address length");
      return;
    }
    const std::string_view address(buffer.data(), static_cast<size_t>(static_cast<const char *>(zero) - buffer.data()));
    store.add_site(address, status);
    uint32_t count_bits = 0;
    if (!read_le32(file, &count_bits)) return;
    // A negative N reads no records. A huge N is never used to reserve
    // anything: the loop ends where the data does.
    const int32_t count = static_cast<int32_t>(count_bits);
    for (int32_t i = 0; i < count && status.is_ok(); ++i) {
      if (!read_exact(file, block, sizeof block)) return;
      store.add_result(decode_metric(block), address, status);
    }
  }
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
    unsigned char field[4];
    unsigned char block[kMetricBlockSize];
    for (const std::string &address : sites) {
      if (!status.is_ok()) break;
      store.copy_site_metrics(address, metrics, status);
      if (!status.is_ok()) break;
      put_le32(field, static_cast<uint32_t>(address.size() + 1));
      file.write(field, sizeof field, status);
      file.write(address.c_str(), address.size() + 1, status);
      metrics.rewind();
      put_le32(field, static_cast<uint32_t>(metrics.positioned_count()));
      file.write(field, sizeof field, status);
      while (status.is_ok() && !metrics.at_end()) {
        encode_metric(metrics.current(), block);
        file.write(block, sizeof block, status);
        metrics.step(status);
      }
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
