// Writes monitoring data files for the chart's tests and benchmark, so a
// test can give the engine sites with exactly the records it needs (loaded
// through engine::load_file).
#ifndef QUORVEL_APP_CHART_METRICS_FILE_TESTING_H_
#define QUORVEL_APP_CHART_METRICS_FILE_TESTING_H_

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <cstdint>
#include <ctime>

namespace chart_testing {

struct Record {
  int32_t ping = 0;
  int32_t find_site = 0;
  int32_t connect = 0;
  int32_t rate = 0;
  uint32_t elapsed = 0;
  int64_t time_stamp = 0;
  int32_t hops = 1;
};

struct Site {
  QByteArray address;
  QList<Record> records;
};

inline void AppendInt(QByteArray& out, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.append(static_cast<char>((value >> shift) & 0xff));
}

// The file's bytes: the signature, then one block per site, each record's
// time broken down in local time.
inline QByteArray MetricsFileBytes(const QList<Site>& sites) {
  QByteArray out("vantor ping metrics file ver 1.0", 32);
  out.append('\0');
  for (const Site& site : sites) {
    AppendInt(out, static_cast<uint32_t>(site.address.size() + 1));
    out.append(site.address);
    out.append('\0');
    AppendInt(out, static_cast<uint32_t>(site.records.size()));
    for (const Record& record : site.records) {
      const time_t stamp = static_cast<time_t>(record.time_stamp);
      struct tm local {};
      localtime_r(&stamp, &local);
      for (int field : {local.tm_year, local.tm_mon, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                        local.tm_wday, local.tm_yday, local.tm_isdst}) {
        AppendInt(out, static_cast<uint32_t>(field));
      }
      for (int32_t field : {record.hops, record.ping, record.find_site, record.connect, record.rate}) {
        AppendInt(out, static_cast<uint32_t>(field));
      }
      AppendInt(out, record.elapsed);
    }
  }
  return out;
}

inline bool WriteMetricsFile(const QString& path, const QList<Site>& sites) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  const QByteArray bytes = MetricsFileBytes(sites);
  return file.write(bytes) == bytes.size();
}

}  // namespace chart_testing

#endif  // QUORVEL_APP_CHART_METRICS_FILE_TESTING_H_
