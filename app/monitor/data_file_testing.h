// Test helper: writes monitoring data files in the engine's format, so a test
// can open sites with any records without running a series.
#ifndef QUORVEL_APP_MONITOR_DATA_FILE_TESTING_H_
#define QUORVEL_APP_MONITOR_DATA_FILE_TESTING_H_

#include <QByteArray>
#include <QFile>
#include <QString>
#include <cstdint>
#include <ctime>
#include <vector>

struct TestRecord {
  int32_t ping = 0;
  int32_t find_site = 0;
  int32_t connect = 0;
  int32_t rate = 0;
  uint32_t elapsed = 0;
  int64_t time_stamp = 1767323045;  // Fri Jan 02 03:04:05 2026 UTC
  int32_t hops = 0;
};

struct TestSite {
  QByteArray address;
  std::vector<TestRecord> records;
};

// `count` records one second apart from the default time stamp, with
// measurements that differ from record to record.
inline std::vector<TestRecord> CountingRecords(int count) {
  std::vector<TestRecord> records(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    TestRecord& r = records[static_cast<size_t>(i)];
    r.ping = 100 + i % 200;
    r.find_site = 2 + i % 10;
    r.connect = 5 + i % 45;
    r.rate = 10000 + 1000 * (i % 60);
    r.elapsed = static_cast<uint32_t>(60000 + 10 * i);
    r.time_stamp += i;
    r.hops = 2 + i % 12;
  }
  return records;
}

// Writes the sites in the order given; the engine loads them in that order.
// False when the file cannot be written.
inline bool WriteDataFile(const QString& path, const std::vector<TestSite>& sites) {
  QByteArray bytes("vantor ping metrics file ver 1.0", 33);  // with its zero byte
  auto put = [&bytes](int64_t value) {
    const auto v = static_cast<uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8) bytes.append(static_cast<char>((v >> shift) & 0xff));
  };
  for (const TestSite& site : sites) {
    put(site.address.size() + 1);
    bytes.append(site.address);
    bytes.append('\0');
    put(static_cast<int64_t>(site.records.size()));
    for (const TestRecord& r : site.records) {
      // The file keeps local broken-down time, as the engine writes it.
      const time_t seconds = static_cast<time_t>(r.time_stamp);
      std::tm t{};
      localtime_r(&seconds, &t);
      for (int field : {t.tm_year, t.tm_mon, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, t.tm_wday, t.tm_yday,
                        t.tm_isdst})
        put(field);
      for (int64_t field : {int64_t{r.hops}, int64_t{r.ping}, int64_t{r.find_site}, int64_t{r.connect},
                            int64_t{r.rate}, int64_t{r.elapsed}})
        put(field);
    }
  }
  QFile file(path);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

#endif  // QUORVEL_APP_MONITOR_DATA_FILE_TESTING_H_
