#include "client/site_records.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace client {
namespace {

// An engine of scripted sites; counts the records it was asked to read and
// fails the call numbered `fail_at` (counting every call from 1).
class ScriptedPort : public MetricPort {
 public:
  std::map<std::string, std::vector<int32_t>> sites;  // pings
  int reads = 0;
  int walked = 0;  // steps of the iterator
  int fail_at = 0;

  bool StartMetrics(const std::string& site) override {
    if (Fails()) return false;
    const auto found = sites.find(site);
    if (found == sites.end()) return false;
    site_ = &found->second;
    at_ = 0;
    return true;
  }
  bool AtEnd(bool* at_end) override {
    if (Fails()) return false;
    *at_end = at_ >= site_->size();
    return true;
  }
  bool ReadMetric(MetricRecord* record) override {
    if (Fails()) return false;
    ++reads;
    *record = MetricRecord{};
    record->ping = (*site_)[at_];
    std::strcpy(record->time_text.data(), "Fri Jan 02 03:04:05 2026");
    return true;
  }
  bool NextMetric() override {
    if (Fails()) return false;
    ++at_;
    ++walked;
    return true;
  }
  size_t CountGuess() override { return site_->size() % 65536; }

 private:
  bool Fails() { return ++calls_ == fail_at; }

  const std::vector<int32_t>* site_ = nullptr;
  size_t at_ = 0;
  int calls_ = 0;
};

std::vector<int32_t> Pings(const SiteRecords& records) {
  std::vector<int32_t> pings;
  for (const MetricRecord& record : records.Records()) pings.push_back(record.ping);
  return pings;
}

TEST(SiteRecordsTest, AnUpdateReadsOnlyTheRecordsAddedSince) {
  ScriptedPort port;
  port.sites["a"] = {1, 2, 3};
  SiteRecords records;
  records.Load(port, "a");
  port.walked = 0;
  EXPECT_EQ(records.Site(), "a");
  EXPECT_EQ(Pings(records), (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(port.reads, 3);

  EXPECT_EQ(records.Update(port), 3u);
  EXPECT_EQ(port.reads, 3);
  EXPECT_EQ(port.walked, 0) << "nothing new: no walk past the records held";
  port.sites["a"].push_back(4);
  port.sites["a"].push_back(-1);
  EXPECT_EQ(records.Update(port), 3u);
  EXPECT_EQ(Pings(records), (std::vector<int32_t>{1, 2, 3, 4, -1}));
  EXPECT_EQ(port.reads, 5);
  EXPECT_STREQ(records.Records()[4].time_text.data(), "Fri Jan 02 03:04:05 2026");
}

TEST(ReadMetricsTest, WalksPastTheSkippedRecordsAndReadsOnlyTheRest) {
  struct Case {
    size_t skip;
    int fail_at;  // 0: no failure
    bool ok;
    size_t passed;
    std::vector<int32_t> pings;
  };
  // Calls on a site of 3: start 1; per record passed, is-empty and next;
  // per record read, is-empty, read and next.
  const Case cases[] = {
      {0, 0, true, 0, {1, 2, 3}}, {2, 0, true, 2, {3}}, {3, 0, true, 3, {}},   {9, 0, true, 3, {}},
      {0, 1, false, 0, {}},       {1, 4, false, 1, {}}, {1, 8, false, 1, {2}},  // the read of the third fails: the
                                                                                // second is kept
  };
  for (const Case& c : cases) {
    ScriptedPort port;
    port.sites["a"] = {1, 2, 3};
    port.fail_at = c.fail_at;
    size_t passed = 99;
    std::vector<MetricRecord> read;
    EXPECT_EQ(ReadMetrics(port, "a", c.skip, &passed, &read), c.ok) << c.skip << " " << c.fail_at;
    EXPECT_EQ(passed, c.passed) << c.skip << " " << c.fail_at;
    std::vector<int32_t> pings;
    for (const MetricRecord& record : read) pings.push_back(record.ping);
    EXPECT_EQ(pings, c.pings) << c.skip << " " << c.fail_at;
    EXPECT_EQ(port.reads, static_cast<int>(read.size())) << "records walked past are not read";
  }
  ScriptedPort port;
  size_t passed = 99;
  std::vector<MetricRecord> read;
  EXPECT_FALSE(ReadMetrics(port, "unknown", 0, &passed, &read));
  EXPECT_EQ(passed, 0u);
}

TEST(SiteRecordsTest, ASiteThatLostRecordsIsReadAfresh) {
  ScriptedPort port;
  port.sites["a"] = {1, 2, 3};
  SiteRecords records;
  records.Load(port, "a");
  port.sites["a"] = {9};
  EXPECT_EQ(records.Update(port), 0u);
  EXPECT_EQ(Pings(records), (std::vector<int32_t>{9}));
}

TEST(SiteRecordsTest, AnUnknownSiteHoldsNothingAndAFailureKeepsWhatWasRead) {
  ScriptedPort port;
  port.sites["a"] = {1, 2};
  SiteRecords records;
  records.Load(port, "none");
  EXPECT_TRUE(records.Records().empty());

  records.Load(port, "a");
  port.sites.erase("a");
  EXPECT_EQ(records.Update(port), 2u);
  EXPECT_EQ(Pings(records), (std::vector<int32_t>{1, 2}));

  // A failure in the middle of reading ends the read there: after the
  // start, each record takes an AtEnd, a read and a next, so call 6 is the
  // second record's read.
  ScriptedPort failing;
  failing.sites["a"] = {1, 2, 3, 4, 5};
  failing.fail_at = 6;
  SiteRecords partial;
  partial.Load(failing, "a");
  EXPECT_EQ(Pings(partial), (std::vector<int32_t>{1}));
}

// 100,000 records: the engine's 16-bit count wraps, yet every record is held.
TEST(SiteRecordsTest, MoreRecordsThanTheEngineCountShows) {
  ScriptedPort port;
  port.sites["big"] = std::vector<int32_t>(100000, 7);
  SiteRecords records;
  records.Load(port, "big");
  EXPECT_EQ(records.Records().size(), 100000u);
  port.sites["big"].push_back(8);
  EXPECT_EQ(records.Update(port), 100000u);
  EXPECT_EQ(records.Records().back().ping, 8);
}

// The URL iterator's order is kept; a failure ends the list where it stands.
TEST(SiteListTest, SitesInTheIteratorsOrderUpToAFailure) {
  class Sites : public SitePort {
   public:
    std::vector<std::string> urls;
    size_t fail_read = SIZE_MAX;
    bool StartSites() override {
      at_ = 0;
      return true;
    }
    bool AtEnd(bool* at_end) override {
      *at_end = at_ >= urls.size();
      return true;
    }
    bool ReadSite(std::string* url) override {
      if (at_ == fail_read) return false;
      *url = urls[at_];
      return true;
    }
    bool NextSite() override {
      ++at_;
      return true;
    }

   private:
    size_t at_ = 0;
  };
  Sites port;
  EXPECT_TRUE(ReadSites(port).empty());
  port.urls = {"c.test", "a.test", "b.test"};
  EXPECT_EQ(ReadSites(port), port.urls);
  port.fail_read = 2;
  EXPECT_EQ(ReadSites(port), (std::vector<std::string>{"c.test", "a.test"}));
}

}  // namespace
}  // namespace client
