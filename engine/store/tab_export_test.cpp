#include "store/tab_export.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <thread>

#include "fifo_testing.h"
#include "store/file_testing.h"
#include "store/site_metrics.h"

namespace sondex {
namespace {

using testing::FileTest;
using testing::listed_sites;
using testing::records_of;
using testing::Status;
using testing::TimeZone;

constexpr uint32_t kAllBits = 0xffffffffu;
constexpr int32_t kJan1980 = 315626635;  // Wed Jan 02 02:03:55 1980 UTC

TEST(ElapsedSeconds, GeneralFormatWithAtMostSixDigitsAndThreeExponentDigits) {
  const struct {
    uint32_t ms;
    const char *text;
  } cases[] = {
      {0, "0"},
      {1, "0.001"},
      {100, "0.1"},
      {500, "0.5"},
      {1234, "1.234"},
      {60000, "60"},
      {100000, "100"},
      {123456, "123.456"},
      {1234567, "1234.57"},
      {999999499, "999999"},
      {999999500, "1e+006"},
      {123456789, "123457"},
      {kAllBits, "4.29497e+006"},
  };
  for (const auto &c : cases) {
    std::string text = "x";
    append_elapsed_seconds(c.ms, text);
    EXPECT_EQ(text, std::string("x") + c.text) << c.ms;
  }
}

// The seconds of every elapsed time up to just past 1,000,000 ms (where
// the integer writing gives way to the general format), and of a sample
// beyond, against the C library's "%.6g" with the exponent widened to three
// digits.
TEST(ElapsedSeconds, MatchesTheGeneralFormatOfTheCLibrary) {
  const auto reference = [](uint32_t ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", static_cast<double>(ms) * 0.001);
    std::string out = text;
    const size_t e = out.find('e');
    if (e != std::string::npos && out.size() - (e + 2) < 3) out.insert(e + 2, 3 - (out.size() - (e + 2)), '0');
    return out;
  };
  // Stops at the first difference rather than reporting millions.
  const auto same = [&](uint32_t ms) {
    std::string text;
    append_elapsed_seconds(ms, text);
    EXPECT_EQ(text, reference(ms)) << ms;
    return text == reference(ms);
  };
  for (uint32_t ms = 0; ms <= 1000100; ++ms) {
    if (!same(ms)) return;
  }
  for (uint64_t ms = 1000100; ms <= kAllBits; ms += 999983) {
    if (!same(static_cast<uint32_t>(ms))) return;
  }
  same(kAllBits);
}

TEST(CurrentAsText, IsTheRecordLineOfTheCurrentRecord) {
  TimeZone utc("UTC");
  CSiteMetrics metrics;
  metrics.append(PingMetric{7, -1, 300, 40, 123456, kAllBits, kJan1980});
  metrics.append(PingMetric{-1, 0, -2147483647 - 1, 2147483647, -1, 1234, 0});
  EXPECT_EQ(metrics.current_as_text(), "");  // no current record yet
  metrics.rewind();
  EXPECT_EQ(metrics.current_as_text(), "Wed Jan 02 02:03:55 1980\t-1\t300\t40\t123456\t4.29497e+006");
  CStatus status;
  metrics.step(status);
  EXPECT_EQ(metrics.current_as_text(), "Thu Jan 01 00:00:00 1970\t0\t-2147483648\t2147483647\t-1\t1.234");
  metrics.step(status);
  EXPECT_EQ(metrics.current_as_text(), "");
}

class TabExport : public FileTest {
 protected:
  // Exports to `name` in the test's folder and checks the outcome.
  void expect_export(const std::string &name, uint16_t expected) {
    Status status;
    dll_save_tab_delimited_file(path(name).c_str(), &status);
    EXPECT_EQ(status.code(), expected);
    if (expected != SONDEX_SUCCESS) {
      EXPECT_EQ(status.error_class(), "dll_save_tab_delimited_file");
      EXPECT_EQ(status.operation(), "save");
    }
  }
  // Exports to `name` and returns what the file holds afterwards.
  std::string export_to(const std::string &name, uint16_t expected = SONDEX_SUCCESS) {
    expect_export(name, expected);
    return testing::read_bytes(path(name));
  }
};

const std::string kHeading =
    "\r\n\r\n"
    "\tPing\tFind Site\tConnect\tRate\tElasped Time\r\n"
    "\t(ms)\t(ms)\t(ms)\t(bytes/second)\t(seconds)\r\n";

// The export's record lines are those that current_as_text gives through
// the C library, in zones east and west of Greenwich and with a half-hour
// daylight-saving shift: from the first seconds of 1970 (before the local
// epoch in the west) and every 1001 seconds across 2021.
TEST_F(TabExport, RecordLinesAreTheCurrentRecordsTextInEveryZone) {
  std::vector<PingMetric> records;
  for (int32_t t : {0, 1, 59, 60, 3599, 3600, 18000, 18001, 86399, 86400, 2147483647}) {
    records.push_back(PingMetric{1, 2, 3, 4, 5, static_cast<uint32_t>(t % 100000), t});
  }
  for (int32_t t = 1609459200; t < 1640995200; t += 1001) {
    records.push_back(PingMetric{1, t % 97, 3, 4, 5, static_cast<uint32_t>(t % 2000000), t});
  }
  add("s", records);
  for (const char *zone_name : {"America/New_York", "Europe/Berlin", "Australia/Lord_Howe", "UTC"}) {
    SCOPED_TRACE(zone_name);
    TimeZone zone(zone_name);
    std::string expected = "s" + kHeading;
    CSiteMetrics copy;
    CStatus status;
    metric_store().copy_site_metrics("s", copy, status);
    for (copy.rewind(); !copy.at_end(); copy.step(status)) expected += copy.current_as_text() + "\r\n";
    expected += "\r\n\r\n";
    EXPECT_TRUE(export_to("zones.txt") == expected) << "the export differs";
  }
}

TEST_F(TabExport, EmptyStoreGivesAnEmptyFile) {
  EXPECT_EQ(export_to("empty.txt"), "");
  EXPECT_TRUE(std::filesystem::exists(path("empty.txt")));
}

TEST_F(TabExport, WritesSitesInTableOrderWithHeadingsAndCrlfLines) {
  TimeZone utc("UTC");
  // "ab" is in bucket 1 and "a" in bucket 12, so "ab" comes first in table
  // order although list_sites (and the URL iterator) deliver it last.
  add("a", {});
  add("ab", {PingMetric{1, 20, 30, 40, 5000, 60000, kJan1980}, PingMetric{-1, -1, -1, -1, -1, kAllBits, 0}});
  ASSERT_EQ(listed_sites(), (std::vector<std::string>{"a", "ab"}));

  const std::string text = export_to("two.txt");
  EXPECT_EQ(text, "ab" + kHeading +
                      "Wed Jan 02 02:03:55 1980\t20\t30\t40\t5000\t60\r\n"
                      "Thu Jan 01 00:00:00 1970\t-1\t-1\t-1\t-1\t4.29497e+006\r\n"
                      "\r\n\r\n"
                      "a" +
                      kHeading + "\r\n\r\n");
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
      EXPECT_TRUE(i > 0 && text[i - 1] == '\r') << "bare line feed at " << i;
    }
  }
}

TEST_F(TabExport, ExportReplacesAnExistingFile) {
  testing::write_bytes(path("old.txt"), std::string(5000, 'z'));
  add("a", {});
  EXPECT_EQ(export_to("old.txt"), "a" + kHeading + "\r\n\r\n");
}

// New sites with control characters are refused, but a file saved before
// that rule may hold some: it still opens, and the export carries each
// address byte for byte.
TEST_F(TabExport, AddressesWithControlCharactersFromAFileLoadAndExportByteExact) {
  const std::vector<std::string> addresses = {"http://a.test/\tb", "x\r\ny", "\x1b[31mred", "del\x7f", "c1\xc2\x9b["};
  for (const std::string &address : addresses) add(address, {});
  Status status;
  dll_save_file(path("old.qvl").c_str(), &status);
  ASSERT_EQ(status.code(), SONDEX_SUCCESS);
  empty_engine();

  dll_load_file(path("old.qvl").c_str(), &status);
  ASSERT_EQ(status.code(), SONDEX_SUCCESS);
  std::vector<std::string> listed = listed_sites();
  std::sort(listed.begin(), listed.end());
  std::vector<std::string> expected = addresses;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(listed, expected);

  const std::string text = export_to("old.txt");
  size_t size = 0;
  for (const std::string &address : addresses) {
    EXPECT_NE(text.find(address + kHeading + "\r\n\r\n"), std::string::npos) << address;
    size += address.size() + kHeading.size() + 4;
  }
  EXPECT_EQ(text.size(), size);

  // The same texts cannot be scheduled anew.
  for (const std::string &address : addresses) {
    dll_schedule_probe(address.c_str(), &status);
    EXPECT_EQ(status.code(), 506) << address;
  }
  EXPECT_EQ(listed_sites().size(), addresses.size());
}

TEST_F(TabExport, NamedPipeIsRefusedWithoutWaitingForTheOtherEnd) {
  add("a", {PingMetric{}});
  const std::string fifo = path("pipe.txt");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_TRUE(platform::testing::returns_without_a_partner(fifo, platform::testing::FifoUse::writes,
                                                           [&] { expect_export("pipe.txt", 102); }));
}

TEST_F(TabExport, FailureReleasesTheLock) {
  add("a", {PingMetric{}});
  export_to("no-such-folder/x.txt", 102);

  // A failed write (the disk is full) is a failure too.
  Status status;
  dll_save_tab_delimited_file("/dev/full", &status);
  EXPECT_EQ(status.code(), 102);

  // Another thread can still store records: the lock is free.
  CStatus added;
  std::thread worker([&added] { metric_store().add_result(PingMetric{}, "a", added); });
  worker.join();
  EXPECT_TRUE(added.is_ok());
  EXPECT_EQ(records_of("a").size(), 2u);
}

}  // namespace
}  // namespace sondex
