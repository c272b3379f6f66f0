// SiteRecords: the records of one monitored site, read from the engine
// through its metric iterator, one per stored probe in the engine's order.
//
// The monitoring page reads a site once per refresh into one SiteRecords that
// its table and its chart both show. Records are only ever appended to a
// site while it is monitored, so Update reads just the records added since
// the last read: it walks past the records already held (cheap) and copies
// only the new ones.
//
// Thread safety: user-interface thread only (the engine's iterator cursors
// are not locked).
#ifndef QUORVEL_APP_SERVICES_SITE_RECORDS_H_
#define QUORVEL_APP_SERVICES_SITE_RECORDS_H_

#include <QString>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// The fields of one PingMetricView; a failed measurement is -1 (the elapsed
// time is read as signed, so its failure is -1 too).
struct MetricRecord {
  int32_t ping;
  int32_t find_site;
  int32_t connect;
  int32_t rate;
  int32_t elapsed;
  std::array<char, 64> time_text;  // zero-terminated, as the engine wrote it
};

class SiteRecords {
 public:
  const QString& Site() const { return site_; }
  const std::vector<MetricRecord>& Records() const { return records_; }

  // Reads every record of `site` afresh; a site the engine does not know
  // (the page's placeholder, say) holds none.
  void Load(const QString& site);
  // Reads the records added to the site since the last read and returns
  // the index of the first of them (Records().size() when there are none).
  // Should the engine hold fewer records than are held here (the site was
  // removed and added again), everything is read afresh and 0 returned.
  size_t Update();

 private:
  QString site_;
  std::vector<MetricRecord> records_;
};

#endif  // QUORVEL_APP_SERVICES_SITE_RECORDS_H_
