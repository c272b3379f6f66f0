// SiteRecords: the records of one monitored site, read from the engine
// through a MetricPort, one per stored probe in the engine's order.
//
// The monitoring page reads a site once per refresh into one SiteRecords that
// its table and its chart both show. Records are only ever appended to a
// site while it is monitored, so Update reads just the records added since
// the last read: it walks past the records already held (cheap) and copies
// only the new ones; when the engine's count says nothing was added, it does
// not walk at all.
//
// Thread safety: one thread at a time.
#ifndef QUORVEL_CLIENT_SITE_RECORDS_H_
#define QUORVEL_CLIENT_SITE_RECORDS_H_

#include <cstddef>
#include <string>
#include <vector>

#include "client/engine_port.h"
#include "client/metric_record.h"

namespace client {

// Reads the records of `site` after the first `skip` of them, appending them
// to `*records`: it walks past the first `skip` (cheap) and copies only the
// rest. `*passed` is set to how many it walked past, fewer than `skip` when
// the site holds fewer. False when the engine reported a failure, keeping
// what was appended before it.
bool ReadMetrics(MetricPort& port, const std::string& site, size_t skip, size_t* passed,
                 std::vector<MetricRecord>* records);

class SiteRecords {
 public:
  const std::string& Site() const { return site_; }
  const std::vector<MetricRecord>& Records() const { return records_; }

  // Reads every record of `site` afresh; a site the engine does not know
  // holds none.
  void Load(MetricPort& port, const std::string& site);
  // Reads the records added to the site since the last read and returns
  // the index of the first of them (Records().size() when there are none).
  // Should the engine hold fewer records than are held here (the site was
  // removed and added again), everything is read afresh and 0 returned. A
  // failure keeps what was read before it.
  size_t Update(MetricPort& port);

 private:
  std::string site_;
  std::vector<MetricRecord> records_;
};

}  // namespace client

#endif  // QUORVEL_CLIENT_SITE_RECORDS_H_
