// Test helpers that read a metric store out: its sites in list_sites order
// and a site's records.
#ifndef SONDEX_STORE_STORE_TESTING_H_
#define SONDEX_STORE_STORE_TESTING_H_

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/metric_store.h"

namespace sondex::testing {

// The addresses as list_sites gives them: reverse table order.
inline std::vector<std::string> listed_sites(CMetricStore &store = metric_store()) {
  SiteList list;
  store.list_sites(list);
  return {list.begin(), list.end()};
}

// A copy of the site's records; a failure of the test when it is unknown.
inline std::vector<PingMetric> records_of(const std::string &address, CMetricStore &store = metric_store()) {
  CSiteMetrics copy;
  CStatus status;
  store.copy_site_metrics(address, copy, status);
  EXPECT_TRUE(status.is_ok()) << address;
  return copy.records();
}

}  // namespace sondex::testing

#endif  // SONDEX_STORE_STORE_TESTING_H_
