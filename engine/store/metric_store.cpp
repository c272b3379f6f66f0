/*
 * Keeps every site's metrics in 17 list buckets, plus an unordered_map from a view of each site's
 * own address string to its list node. Lookups go through the map; enumeration follows bucket
 * order. Every public method holds the recursive mutex for its whole body, and add_results posts
 * data_updates to the subscriber only after releasing it.
 */
#include "store/metric_store.h"

#include <algorithm>

#include "core/subscriber.h"

namespace sondex {

int CMetricStore::bucket_of(std::string_view address) {
  uint32_t h = 0;
  for (char c : address) {
    // Bytes count as signed 8-bit values, so 128..255 add -128..-1.
    h = h * 33u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
  }
  // For example "ab" gives 97 * 33 + 98 = 3299, which is 1 mod 17.
  return static_cast<int>(h % kBuckets);
}

CMetricStore::Site *CMetricStore::find_locked(std::string_view address) {
  const auto found = index_.find(address);
  return found == index_.end() ? nullptr : &*found->second;
}

void CMetricStore::add_site(std::string_view address, CStatus &status) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (find_locked(address) != nullptr) {
    status.set_unknown(kSiteExists);
    return;
  }
  Bucket &bucket = table_[bucket_of(address)];
  bucket.push_front(Site{std::string(address), {}});
  // The key views the string inside the list node, not the caller's address, so it stays valid for
  // as long as the site exists.
  index_.emplace(bucket.front().address, bucket.begin());
}

void CMetricStore::remove_site(std::string_view address, CStatus &status) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  const auto found = index_.find(address);
  if (found == index_.end()) {
    status.set_unknown(kSiteUnknown);
    return;
  }
  const Bucket::iterator site = found->second;
  // The index entry goes first, since its key views the address held by the node erased next; the
  // bucket is found again from the address.
  index_.erase(found);
  table_[bucket_of(address)].erase(site);
}

void CMetricStore::list_sites(SiteList &list) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  for (const Bucket &bucket : table_) {
    // Each push_front puts the latest address ahead, so the last site of the table ends up first
    // in the list.
    for (const Site &site : bucket) list.push_front(site.address);
  }
}

void CMetricStore::copy_site_metrics(std::string_view address, CSiteMetrics &target, CStatus &status) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  const Site *site = find_locked(address);
  if (site == nullptr) {
    status.set_unknown(kSiteUnknown);
    return;
  }
  target = site->metrics;
}

void CMetricStore::add_result(const PingMetric &metric, std::string_view address, CStatus &status) {
  add_results(&metric, 1, address, status);
}

void CMetricStore::add_results(const PingMetric *records, size_t count, std::string_view address, CStatus &status) {
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (Site *site = find_locked(address)) {
      site->metrics.append(records, count);
    } else {
      status.set_unknown(kSiteUnknown);
    }
  }
  // Posted even when the site is unknown, and only after the lock is released.
  subscriber().notify(Event::data_updates);
}

size_t CMetricStore::drop_records_before(int32_t time_stamp) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  const auto old = [time_stamp](const PingMetric &record) { return record.time_stamp < time_stamp; };
  size_t dropped = 0;
  for (Bucket &bucket : table_) {
    for (Site &site : bucket) {
      const std::vector<PingMetric> &records = site.metrics.records();
      // Sites with no old record are skipped, not rebuilt.
      const auto count = static_cast<size_t>(std::count_if(records.begin(), records.end(), old));
      if (count == 0) continue;
      CSiteMetrics kept;
      for (const PingMetric &record : records) {
        if (!old(record)) kept.append(record);
      }
      // Rebuilding by appending keeps the surviving records in their original order.
      site.metrics = kept;
      dropped += count;
    }
  }
  return dropped;
}

void CMetricStore::visit_sites(const std::function<bool(const std::string &, const CSiteMetrics &)> &visit) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  for (const Bucket &bucket : table_) {
    for (const Site &site : bucket) {
      if (!visit(site.address, site.metrics)) return;
    }
  }
}

CMetricStore &metric_store() {
  // The subscriber table must outlive the store, which posts to it.
  subscriber();
  // Function-local statics are destroyed in reverse order of construction, so calling subscriber()
  // first makes its table outlive this store.
  static CMetricStore store;
  return store;
}

}  // namespace sondex
