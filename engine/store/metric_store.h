// CMetricStore: every site's measurements, keyed by the site's address, which
// is also the engine's list of monitored sites.
//
// Addresses are byte strings compared exactly (case-sensitive, no
// normalisation). Sites are spread over 17 buckets; table order (bucket 0 to
// 16, each newest site first) fixes the order of every enumeration. An index
// beside the buckets finds a site in constant time, so a file of many sites
// loads in time linear in its size.
//
// Thread safety: every operation takes the store's re-enterable lock for its
// own duration; readers receive copies. data_updates is posted by add_result
// after the lock is released. Failures set "UNKNOWN" "UNKNOWN" with 502 or 504
// and leave the store as it was; success leaves the status untouched.
#ifndef SONDEX_STORE_METRIC_STORE_H_
#define SONDEX_STORE_METRIC_STORE_H_

#include <array>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/status.h"
#include "store/site_metrics.h"

namespace sondex {

using SiteList = std::list<std::string>;

class CMetricStore {
 public:
  static constexpr int kBuckets = 17;
  // The bucket of an address: h := h * 33 + b over its bytes, b signed, in
  // wrapping unsigned 32-bit arithmetic, then h mod 17.
  static int bucket_of(std::string_view address);

  // A new site with no records; 504 when it is present.
  void add_site(std::string_view address, CStatus &status);
  // Deletes the site and its records; 502 when unknown.
  void remove_site(std::string_view address, CStatus &status);
  // Puts a copy of every address, in table order, at the front of `list`, so
  // the list reads in reverse table order.
  void list_sites(SiteList &list);
  // Replaces `target` by a copy of the site's records (no current record);
  // 502 and `target` untouched when unknown.
  void copy_site_metrics(std::string_view address, CSiteMetrics &target, CStatus &status);
  // Appends the record to the site; 502 and nothing stored when unknown. In
  // both cases posts data_updates once the lock is released.
  void add_result(const PingMetric &metric, std::string_view address, CStatus &status);
  // Appends `count` records in order in one step, as `count` add_result calls
  // would, but posts data_updates only once; 502 and nothing stored when the
  // site is unknown. For the data-file reader.
  void add_results(const PingMetric *records, size_t count, std::string_view address, CStatus &status);
  // Deletes every record, of every site, whose time stamp is earlier than
  // `time_stamp`, keeping the order of the others; sites stay, also when
  // left without records. Returns how many records went.
  size_t drop_records_before(int32_t time_stamp);
  // Writes the tab-delimited export of every site, holding the lock for the
  // whole export. False on any failure, which leaves a file that was there
  // as it was (platform::FileWriter).
  bool save_tab_delimited(const char *file_name);

  // Calls `visit` for every site in table order while holding the lock; the
  // walk stops when `visit` returns false. For whole-store readers that must
  // see the store at one moment.
  void visit_sites(const std::function<bool(const std::string &, const CSiteMetrics &)> &visit);

 private:
  struct Site {
    std::string address;
    CSiteMetrics metrics;
  };
  using Bucket = std::list<Site>;  // front = newest

  // Null when the address is unknown. Caller holds mutex_.
  Site *find_locked(std::string_view address);

  std::recursive_mutex mutex_;
  std::array<Bucket, kBuckets> table_;
  // Every site's place in its bucket, keyed by a view of the address that
  // the site itself holds (list elements never move).
  std::unordered_map<std::string_view, Bucket::iterator> index_;
};

// The engine-wide store, alive from library load to unload.
CMetricStore &metric_store();

}  // namespace sondex

#endif  // SONDEX_STORE_METRIC_STORE_H_
