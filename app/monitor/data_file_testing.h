// Test helper: records for the data files that the monitoring page's tests
// and benchmark write (with chart_testing::WriteMetricsFile), so a test can
// open sites with any records without running a series.
#ifndef QUORVEL_APP_MONITOR_DATA_FILE_TESTING_H_
#define QUORVEL_APP_MONITOR_DATA_FILE_TESTING_H_

#include <QList>
#include <cstdint>

#include "chart/metrics_file_testing.h"

// Fri Jan 02 03:04:05 2026 UTC.
constexpr int64_t kFirstTimeStamp = 1767323045;

// A record of the first time stamp with the given ping and elapsed time.
inline chart_testing::Record RecordOf(int32_t ping, uint32_t elapsed) {
  chart_testing::Record record;
  record.ping = ping;
  record.elapsed = elapsed;
  record.time_stamp = kFirstTimeStamp;
  return record;
}

// `count` records one second apart from the first time stamp, with
// measurements that differ from record to record.
inline QList<chart_testing::Record> CountingRecords(int count) {
  QList<chart_testing::Record> records(count);
  for (int i = 0; i < count; ++i) {
    chart_testing::Record& r = records[i];
    r.ping = 100 + i % 200;
    r.find_site = 2 + i % 10;
    r.connect = 5 + i % 45;
    r.rate = 10000 + 1000 * (i % 60);
    r.elapsed = static_cast<uint32_t>(60000 + 10 * i);
    r.time_stamp = kFirstTimeStamp + i;
    r.hops = 2 + i % 12;
  }
  return records;
}

#endif  // QUORVEL_APP_MONITOR_DATA_FILE_TESTING_H_
