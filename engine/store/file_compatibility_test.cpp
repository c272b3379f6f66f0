// Files saved by the store as it was before its site index and shared
// records (testdata/before_change.*, made in Europe/Berlin): loading, saving
// and exporting them gives the same bytes and the same site order; and a
// file of 300,000 sites loads in linear time in the order the bucket rules
// give (quadratic lookups would exceed this test's time limit).
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "store/data_file.h"
#include "store/file_testing.h"
#include "store/vfile.h"

namespace sondex {
namespace {

using testing::FileTest;
using testing::listed_sites;
using testing::read_bytes;
using testing::Status;
using testing::TimeZone;
using Sites = std::vector<std::string>;

const std::string kTestData = QUORVEL_STORE_TESTDATA;

// The addresses of a data file's site blocks in file order.
Sites sites_in_file(const std::string &bytes) {
  Sites sites;
  size_t at = kSignatureSize;
  const auto le32_at = [&bytes](size_t where) {
    return get_le32(reinterpret_cast<const unsigned char *>(bytes.data() + where));
  };
  while (at + 4 <= bytes.size()) {
    const uint32_t length = le32_at(at);
    sites.push_back(bytes.substr(at + 4, length - 1));
    at += 4 + length;
    at += 4 + kMetricBlockSize * le32_at(at);
  }
  return sites;
}

Sites lines_of(const std::string &text) {
  Sites lines;
  for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
    lines.push_back(text.substr(at, end - at));
  }
  return lines;
}

class FileCompatibility : public FileTest {
 protected:
  static uint16_t call(void (*export_call)(const char *, EngineStatus *), const std::string &file) {
    Status status;
    export_call(file.c_str(), &status);
    return status.code();
  }
};

// The sites of the generator that made the fixture: some with records
// across the changes of March and October 2021, many without, addresses
// with bytes of 128 and above.
std::string empty_site(int s) {
  std::string address = (s % 5 == 0 ? "http://b\xc3\xbc"
                                      "cher"
                                    : "http://empty") +
                        std::to_string(s) + ".test/";
  if (s % 11 == 0) address += '\xff';
  return address;
}

TEST_F(FileCompatibility, FileOfTheFormerStoreLoadsSavesAndExportsByteForByte) {
  TimeZone zone("Europe/Berlin");
  const std::string before = read_bytes(kTestData + "/before_change.qvl");
  const std::string export_before = read_bytes(kTestData + "/before_change.txt");
  ASSERT_FALSE(before.empty());
  ASSERT_FALSE(export_before.empty());

  ASSERT_EQ(call(dll_load_file, kTestData + "/before_change.qvl"), SONDEX_SUCCESS);
  EXPECT_EQ(listed_sites(), sites_in_file(before));
  ASSERT_EQ(call(dll_save_tab_delimited_file, path("export.txt")), SONDEX_SUCCESS);
  EXPECT_TRUE(read_bytes(path("export.txt")) == export_before) << "export differs";
  ASSERT_EQ(call(dll_save_file, path("saved.qvl")), SONDEX_SUCCESS);
  EXPECT_TRUE(read_bytes(path("saved.qvl")) == before) << "saved file differs";

  // The file saved now, reloaded, exports the same text again.
  empty_engine();
  ASSERT_EQ(call(dll_load_file, path("saved.qvl")), SONDEX_SUCCESS);
  ASSERT_EQ(call(dll_save_tab_delimited_file, path("again.txt")), SONDEX_SUCCESS);
  EXPECT_TRUE(read_bytes(path("again.txt")) == export_before) << "export after reload differs";

  // Sites added and removed after the load take the places they took then.
  CStatus status;
  for (int s = 0; s < 40; ++s) metric_store().add_site("http://later" + std::to_string(s) + ".test/", status);
  for (int s = 0; s < 300; s += 9) metric_store().remove_site(empty_site(s), status);
  ASSERT_TRUE(status.is_ok());
  EXPECT_EQ(listed_sites(), lines_of(read_bytes(kTestData + "/before_change_order.txt")));
}

TEST_F(FileCompatibility, ManySitesLoadInTheOrderOfTheBucketRules) {
  TimeZone zone("UTC");
  constexpr int kSites = 300000;
  // Sites in a scrambled order, every hundredth with two records.
  std::string file(kDataFileSignature, kSignatureSize);
  std::array<Sites, CMetricStore::kBuckets> buckets;
  unsigned char field[4];
  const auto put = [&](uint32_t value) {
    put_le32(field, value);
    file.append(reinterpret_cast<const char *>(field), 4);
  };
  for (int i = 0; i < kSites; ++i) {
    const std::string address = "http://s" + std::to_string(static_cast<int64_t>(i) * 7919 % kSites) + ".test/";
    buckets[static_cast<size_t>(CMetricStore::bucket_of(address))].push_back(address);
    put(static_cast<uint32_t>(address.size() + 1));
    file.append(address.c_str(), address.size() + 1);
    const uint32_t records = i % 100 == 0 ? 2 : 0;
    put(records);
    // 1980-01-02 02:03:55 UTC, standard time.
    const std::array<uint32_t, 15> block = {80, 0, 2, 2, 3, 55, 3, 1, 0, 1, 2, 3, 4, 5, 6};
    for (uint32_t r = 0; r < records; ++r) {
      for (uint32_t value : block) put(value);
    }
  }
  testing::write_bytes(path("many.qvl"), file);

  ASSERT_EQ(call(dll_load_file, path("many.qvl")), SONDEX_SUCCESS);
  // Listing reverses table order (bucket 0 to 16, newest first): bucket 16
  // down to 0, each in the order its sites were added.
  Sites expected;
  for (size_t b = buckets.size(); b-- > 0;) expected.insert(expected.end(), buckets[b].begin(), buckets[b].end());
  EXPECT_TRUE(listed_sites() == expected) << "the sites are listed in another order";
  EXPECT_EQ(testing::records_of("http://s0.test/").size(), 2u);

  ASSERT_EQ(call(dll_save_file, path("again.qvl")), SONDEX_SUCCESS);
  empty_engine();
  ASSERT_EQ(call(dll_load_file, path("again.qvl")), SONDEX_SUCCESS);
  EXPECT_TRUE(listed_sites() == expected) << "the sites are listed in another order after a save";
}

}  // namespace
}  // namespace sondex
