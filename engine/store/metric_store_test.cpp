/*
 * Tests CMetricStore and CSiteMetrics. The CMetricStore tests cover bucket hashing and enumeration
 * order, exact address matching, the 502 and 504 statuses, data_updates posting, batch appends and
 * dropping records by time stamp. The CSiteMetrics tests cover cursors and copies that share
 * records and then grow apart. Two tests run a worker thread that appends 5000 numbered records
 * while the main thread keeps copying the site; each copy must be a prefix of the numbered run.
 */
#include "store/metric_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "core/inbox_testing.h"
#include "core/subscriber.h"
#include "store/store_testing.h"

namespace sondex {
namespace {

using Sites = std::vector<std::string>;
using testing::listed_sites;
using testing::records_of;

// The seven fields take consecutive values from the base, so records built from different bases
// never compare equal.
PingMetric record(int32_t base) {
  return PingMetric{base, base + 1, base + 2, base + 3, base + 4, static_cast<uint32_t>(base + 5), base + 6};
}

TEST(CMetricStore, BucketIsTheSignedByteHashModulo17) {
  const struct {
    std::string address;
    int bucket;
  } cases[] = {{"a", 12}, {"ab", 1}, {"", 0}, {"P", 12}, {"\x80", 9}, {"\xc3\xa9t\xc3\xa9", 15}, {"\xff\xff", 1}};
  for (const auto &c : cases) EXPECT_EQ(CMetricStore::bucket_of(c.address), c.bucket) << c.address;
}

TEST(CMetricStore, ListsInReverseTableOrderOldestFirstWithinABucket) {
  CMetricStore store;
  CStatus status;
  // "a" and "P" share bucket 12; "ab" is in bucket 1, "\x80" in bucket 9.
  for (const char *address : {"a", "ab", "P", "\x80"}) store.add_site(address, status);
  ASSERT_TRUE(status.is_ok());
  // Table order: ab (1), \x80 (9), P then a (12, newest first).
  EXPECT_EQ(listed_sites(store), (Sites{"a", "P", "\x80", "ab"}));
  std::vector<std::string> visited;
  store.visit_sites([&](const std::string &address, const CSiteMetrics &) {
    visited.push_back(address);
    return true;
  });
  // visit_sites walks table order while list_sites prepends, so the two sequences are mirror
  // images.
  EXPECT_EQ(visited, (Sites{"ab", "\x80", "P", "a"}));
}

TEST(CMetricStore, ListSitesPutsAddressesAheadOfWhatTheListHeld) {
  CMetricStore store;
  SiteList list{"kept"};
  // An empty store leaves the list as it was.
  store.list_sites(list);
  EXPECT_EQ(Sites(list.begin(), list.end()), Sites{"kept"});
  CStatus status;
  store.add_site("a", status);
  store.list_sites(list);
  EXPECT_EQ(Sites(list.begin(), list.end()), (Sites{"a", "kept"}));
}

TEST(CMetricStore, AddingTwiceReports504AndKeepsTheRecords) {
  CMetricStore store;
  CStatus status;
  store.add_site("http://x.invalid/", status);
  store.add_result(record(1), "http://x.invalid/", status);
  // The earlier calls left the status ok, so 504 here comes from the duplicate alone; the record
  // added before it must survive.
  store.add_site("http://x.invalid/", status);
  EXPECT_EQ(status.code(), 504);
  EXPECT_EQ(status.error_class(), "UNKNOWN");
  EXPECT_EQ(status.operation(), "UNKNOWN");
  EXPECT_EQ(records_of("http://x.invalid/", store), std::vector<PingMetric>{record(1)});
  EXPECT_EQ(listed_sites(store).size(), 1u);
}

TEST(CMetricStore, AddressesDifferingInCaseOrTrailingSlashAreDifferentSites) {
  CMetricStore store;
  CStatus status;
  for (const char *address : {"http://h.invalid", "http://h.invalid/", "HTTP://h.invalid"}) {
    store.add_site(address, status);
  }
  ASSERT_TRUE(status.is_ok());
  store.add_result(record(1), "http://h.invalid", status);
  store.add_result(record(2), "http://h.invalid/", status);
  EXPECT_EQ(records_of("http://h.invalid", store), std::vector<PingMetric>{record(1)});
  EXPECT_EQ(records_of("http://h.invalid/", store), std::vector<PingMetric>{record(2)});
  // The upper-case scheme got no record, so each record stays with the exact address it was added
  // under.
  EXPECT_TRUE(records_of("HTTP://h.invalid", store).empty());
}

TEST(CMetricStore, UnknownAddressesReport502AndChangeNothing) {
  CMetricStore store;
  CStatus status;
  store.add_site("a", status);
  store.add_result(record(1), "a", status);

  CStatus remove_status;
  store.remove_site("never added", remove_status);
  EXPECT_EQ(remove_status.code(), 502);

  CSiteMetrics target;
  target.append(record(9));
  // The append and rewind give the target a current record, so the test can see that the failed
  // copy leaves it alone.
  target.rewind();
  CStatus copy_status;
  store.copy_site_metrics("b", target, copy_status);
  EXPECT_EQ(copy_status.code(), 502);
  // The target keeps its former records and cursor.
  EXPECT_FALSE(target.at_end());
  EXPECT_EQ(target.current(), record(9));

  EXPECT_EQ(listed_sites(store), Sites{"a"});
  EXPECT_EQ(records_of("a", store), std::vector<PingMetric>{record(1)});
}

TEST(CMetricStore, ResultForARemovedSiteIsRefusedButStillPostsDataUpdates) {
  testing::Inbox inbox;
  CStatus status;
  subscriber().subscribe(Event::data_updates, inbox.window(), 1024, status);
  CMetricStore store;
  store.add_site("a", status);
  store.add_result(record(1), "a", status);
  EXPECT_TRUE(status.is_ok());
  store.remove_site("a", status);
  store.add_result(record(2), "a", status);
  EXPECT_EQ(status.code(), 502);
  // One message per add_result, the refused one included, each carrying the value given to
  // subscribe.
  EXPECT_EQ(inbox.take_all(), (std::vector<uint32_t>{1024, 1024}));
  subscriber().cancel(inbox.window(), Event::data_updates, status);
  // Re-adding the removed address starts empty, since remove_site deleted the old records.
  store.add_site("a", status);
  EXPECT_TRUE(records_of("a", store).empty());
}

TEST(CMetricStore, RemovingTheLastSiteLeavesAStoreLikeANewOne) {
  CMetricStore store;
  CStatus status;
  store.add_site("a", status);
  store.add_site("P", status);
  store.remove_site("a", status);
  store.remove_site("P", status);
  EXPECT_TRUE(listed_sites(store).empty());
  store.add_site("P", status);
  store.add_site("a", status);
  EXPECT_TRUE(status.is_ok());
  // "a" and "P" share bucket 12. The newer "a" comes first in table order, and list_sites'
  // prepending then puts "P" first.
  EXPECT_EQ(listed_sites(store), (Sites{"P", "a"}));
}

TEST(CMetricStore, RecordsKeepTheirOrderAndRemovingOtherSitesMovesNothing) {
  CMetricStore store;
  CStatus status;
  for (const char *address : {"a", "P", "ab"}) store.add_site(address, status);
  for (int i = 0; i < 5; ++i) store.add_result(record(i * 10), "P", status);
  // Removing "a" from the bucket it shares with "P" must leave P's five records in order.
  store.remove_site("a", status);
  EXPECT_EQ(listed_sites(store), (Sites{"P", "ab"}));
  const auto records = records_of("P", store);
  ASSERT_EQ(records.size(), 5u);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(records[i], record(i * 10));
}

TEST(CMetricStore, OddAddressesAreStoredExactlyAndDisturbNothingElse) {
  CMetricStore store;
  CStatus status;
  store.add_site("keep", status);
  store.add_result(record(1), "keep", status);
  // A one-MiB address, one with high bytes, one with an embedded NUL, and the empty string must
  // each hash, index and remove exactly.
  const std::string huge(1 << 20, 'x');
  const std::string high_bytes = "http://\xe4\xf6\xfc\x80\xff/";
  // Built with an explicit length, so the NUL stays inside the string.
  const std::string with_nul("a\0b", 3);
  for (const std::string &address : {std::string(), huge, high_bytes, with_nul}) {
    store.add_site(address, status);
    store.add_result(record(7), address, status);
    EXPECT_TRUE(status.is_ok());
    EXPECT_EQ(records_of(address, store), std::vector<PingMetric>{record(7)});
  }
  // The four odd addresses plus "keep".
  EXPECT_EQ(listed_sites(store).size(), 5u);
  for (const std::string &address : {std::string(), huge, high_bytes, with_nul}) store.remove_site(address, status);
  EXPECT_TRUE(status.is_ok());
  EXPECT_EQ(listed_sites(store), Sites{"keep"});
  EXPECT_EQ(records_of("keep", store), std::vector<PingMetric>{record(1)});
}

TEST(CSiteMetrics, CursorWalksThreeRecordsThenReports400) {
  CSiteMetrics metrics;
  for (int i = 0; i < 3; ++i) metrics.append(record(i));
  CSiteMetrics copy = metrics;
  EXPECT_TRUE(copy.at_end());  // a copy has no current record
  EXPECT_EQ(copy.positioned_count(), 0u);
  copy.rewind();
  EXPECT_EQ(copy.positioned_count(), 3u);
  CStatus status;
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(copy.current(), record(i));
    copy.step(status);
  }
  EXPECT_TRUE(status.is_ok());
  EXPECT_TRUE(copy.at_end());
  EXPECT_EQ(copy.positioned_count(), 0u);
  // Past the end, current() yields a default record.
  EXPECT_EQ(copy.current(), PingMetric{});
  copy.step(status);
  // Stepping again reports 400 and leaves the cursor at the end.
  EXPECT_EQ(status.code(), 400);
  EXPECT_EQ(status.error_class(), "UNKNOWN");
  EXPECT_TRUE(copy.at_end());
}

TEST(CSiteMetrics, EmptySequenceHasNoCurrentRecordAfterRewind) {
  CSiteMetrics metrics;
  metrics.rewind();
  EXPECT_TRUE(metrics.at_end());
  EXPECT_EQ(metrics.positioned_count(), 0u);
}

// A thread that adds records 0 to 4999 to site "a" of `store`.
std::thread add_results_meanwhile(CMetricStore &store) {
  // Captures the store by reference, so the caller must join the thread before the store goes.
  return std::thread([&store] {
    CStatus worker_status;
    // Records 0 to 4999 in order, so a reader can check any copy as a numbered prefix.
    for (int i = 0; i < 5000; ++i) store.add_result(record(i), "a", worker_status);
    EXPECT_TRUE(worker_status.is_ok());
  });
}

TEST(CMetricStore, CopiesStayStableWhileAnotherThreadAddsResults) {
  CMetricStore store;
  CStatus status;
  store.add_site("a", status);
  std::thread worker = add_results_meanwhile(store);
  size_t last = 0;
  for (int i = 0; i < 200; ++i) {
    CSiteMetrics copy;
    store.copy_site_metrics("a", copy, status);
    const std::vector<PingMetric> records = copy.records();
    // A copy never shrinks between reads, and each record sits at its own index, so no copy saw a
    // half-made append.
    EXPECT_GE(records.size(), last);
    last = records.size();
    for (size_t j = 0; j < records.size(); ++j) ASSERT_EQ(records[j], record(static_cast<int32_t>(j)));
    SiteList list;
    // Listing also takes the store's lock while the worker appends; its result is not checked.
    store.list_sites(list);
  }
  worker.join();
  EXPECT_EQ(records_of("a", store).size(), 5000u);
}

// A reader that appends to its copy while the store's site grows: each
// keeps exactly its own records, though they share the older ones.
TEST(CMetricStore, ACopyThatGrowsNeverDisturbsTheStoresRecords) {
  CMetricStore store;
  CStatus status;
  store.add_site("a", status);
  std::thread worker = add_results_meanwhile(store);
  for (int i = 0; i < 200; ++i) {
    CSiteMetrics copy;
    store.copy_site_metrics("a", copy, status);
    const size_t shared = copy.size();
    // Negative bases mark records that only this copy holds; they must never show up in the store.
    for (int j = 0; j < 3; ++j) copy.append(record(-100 - j));
    const std::vector<PingMetric> records = copy.records();
    ASSERT_EQ(records.size(), shared + 3);
    for (size_t j = 0; j < shared; ++j) ASSERT_EQ(records[j], record(static_cast<int32_t>(j)));
    for (int j = 0; j < 3; ++j) ASSERT_EQ(records[shared + static_cast<size_t>(j)], record(-100 - j));
  }
  worker.join();
  const std::vector<PingMetric> stored = records_of("a", store);
  ASSERT_EQ(stored.size(), 5000u);
  // The store holds exactly the worker's records, none of the copies' appends.
  for (size_t j = 0; j < stored.size(); ++j) ASSERT_EQ(stored[j], record(static_cast<int32_t>(j)));
}

std::vector<PingMetric> numbered(int32_t from, size_t count) {
  std::vector<PingMetric> records;
  for (size_t i = 0; i < count; ++i) records.push_back(record(from + static_cast<int32_t>(i)));
  return records;
}

// Walks the cursor over every record and checks it against `expected`.
void expect_walk(CSiteMetrics metrics, const std::vector<PingMetric> &expected) {
  EXPECT_EQ(metrics.records(), expected);
  CStatus status;
  metrics.rewind();
  EXPECT_EQ(metrics.positioned_count(), expected.size());
  for (const PingMetric &want : expected) {
    ASSERT_FALSE(metrics.at_end());
    ASSERT_EQ(metrics.current(), want);
    metrics.step(status);
  }
  EXPECT_TRUE(metrics.at_end());
  EXPECT_TRUE(status.is_ok());
}

// Sizes around the first chunk and the largest chunk, filled record by
// record or in runs; then the original and a copy grow apart.
TEST(CSiteMetrics, CopiesShareTheRecordsAndGrowApart) {
  const size_t sizes[] = {0, 1, 7, 8, 9, 4095, 4096, 4097, 10000};
  for (size_t size : sizes) {
    for (bool in_runs : {false, true}) {
      SCOPED_TRACE(std::to_string(size) + (in_runs ? " in runs" : " one by one"));
      const std::vector<PingMetric> first = numbered(0, size);
      CSiteMetrics original;
      if (in_runs) {
        // Runs of 1000 and the rest: chunks of several sizes.
        for (size_t at = 0; at < size; at += 1000)
          original.append(first.data() + at, std::min<size_t>(1000, size - at));
      } else {
        for (const PingMetric &r : first) original.append(r);
      }
      CSiteMetrics copy = original;
      // A second copy taken before either side grows; the last walk checks that neither growth
      // reaches it.
      const CSiteMetrics untouched = copy;
      const std::vector<PingMetric> more = numbered(50000, 3);
      const std::vector<PingMetric> other = numbered(90000, 5000);
      original.append(more.data(), more.size());
      for (const PingMetric &r : other) copy.append(r);

      std::vector<PingMetric> expected_original = first;
      expected_original.insert(expected_original.end(), more.begin(), more.end());
      std::vector<PingMetric> expected_copy = first;
      expected_copy.insert(expected_copy.end(), other.begin(), other.end());
      expect_walk(original, expected_original);
      expect_walk(copy, expected_copy);
      expect_walk(untouched, first);
    }
  }
}

TEST(CMetricStore, AddResultsAppendsARunAndRefusesAnUnknownSite) {
  CMetricStore store;
  CStatus status;
  store.add_site("a", status);
  store.add_result(record(0), "a", status);
  const std::vector<PingMetric> run = numbered(1, 5000);
  store.add_results(run.data(), run.size(), "a", status);
  EXPECT_TRUE(status.is_ok());
  // One record followed by the run 1 to 5000 equals records 0 to 5000.
  EXPECT_EQ(records_of("a", store), numbered(0, 5001));
  // The unknown site gets 502 and is not created.
  store.add_results(run.data(), run.size(), "b", status);
  EXPECT_EQ(status.code(), 502);
  EXPECT_EQ(listed_sites(store), Sites{"a"});
}

TEST(CMetricStore, DropRecordsBeforeDeletesExactlyTheOlderRecordsOfEverySiteAndKeepsTheRest) {
  CMetricStore store;
  CStatus status;
  const auto at = [](int32_t time_stamp, int32_t hops) {
    PingMetric metric = record(hops);
    metric.time_stamp = time_stamp;
    return metric;
  };
  // Out of order on purpose: a loaded file need not be sorted by time.
  const std::vector<PingMetric> a = {at(100, 1), at(999, 2), at(1000, 3), at(50, 4), at(2000, 5)};
  store.add_site("a", status);
  store.add_site("b", status);
  store.add_site("c", status);
  for (const PingMetric &metric : a) store.add_result(metric, "a", status);
  store.add_result(at(10, 6), "b", status);
  store.add_result(at(1000, 7), "c", status);
  ASSERT_TRUE(status.is_ok());

  // Only strictly earlier stamps go: a's 100, 999 and 50 and b's 10, four in all. Both records
  // stamped 1000 stay.
  EXPECT_EQ(store.drop_records_before(1000), 4u);
  EXPECT_EQ(records_of("a", store), (std::vector<PingMetric>{a[2], a[4]}));
  // b is left without records but is still listed below.
  EXPECT_TRUE(records_of("b", store).empty());
  EXPECT_EQ(records_of("c", store), (std::vector<PingMetric>{at(1000, 7)}));
  EXPECT_EQ(listed_sites(store).size(), 3u);
  // A second pass finds nothing older, so it returns 0.
  EXPECT_EQ(store.drop_records_before(1000), 0u);
}

}  // namespace
}  // namespace sondex
