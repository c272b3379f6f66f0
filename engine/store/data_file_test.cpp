/*
 * Exercises dll_save_file and dll_load_file end to end through the DataFile fixture, whose save()
 * checks a status code and whose load() turns the status into one "code class operation" string so
 * a whole outcome fits in one comparison. Expected files are built by hand from le32, site_head
 * and metric_block, so tests can compare exact bytes or feed damaged and hostile data to the
 * loader. The cases cover the byte layout, round trips in three time zones, how local-time fields
 * become time stamps, signature and open failures, failed writes, cut or malformed site blocks,
 * duplicate sites and the muting of data updates during a load.
 */
#include "store/data_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstring>
#include <limits>

#include "core/inbox_testing.h"
#include "core/subscriber.h"
#include "fifo_testing.h"
#include "store/file_testing.h"
#include "store/vfile.h"

namespace sondex {
namespace {

using testing::FileSizeLimit;
using testing::FileTest;
using testing::listed_sites;
using testing::records_of;
using testing::Status;
using testing::TimeZone;
using Sites = std::vector<std::string>;
using Records = std::vector<PingMetric>;

// Every bit set: a signed field written with it reads back as -1, and the unsigned elapsed field
// reads back as its largest value.
constexpr uint32_t kAllBits = 0xffffffffu;
// Wed Jan 02 02:03:55 1980 UTC.
constexpr int32_t kJan1980 = 315626635;

// Four little-endian bytes as a string, so expected file contents can be built by concatenation.
std::string le32(uint32_t value) {
  unsigned char bytes[4];
  put_le32(bytes, value);
  return std::string(reinterpret_cast<const char *>(bytes), 4);
}

// Built with an explicit length so any zero bytes inside the signature are kept.
std::string signature() { return std::string(kDataFileSignature, kSignatureSize); }

// L, the address with its zero byte, N.
std::string site_head(const std::string &address, int32_t count) {
  // N goes through uint32_t, so a negative count writes its two's complement bits; -5 becomes
  // 0xfffffffb.
  return le32(static_cast<uint32_t>(address.size() + 1)) + address + '\0' + le32(static_cast<uint32_t>(count));
}

// Nine local-time fields in file order.
using TimeFields = std::array<int32_t, 9>;

// Nine time fields, then hops, ping, find_site, connect and rate, then the unsigned elapsed: 15
// fields of 4 bytes, the 60-byte record.
std::string metric_block(const TimeFields &time, const PingMetric &m) {
  std::string block;
  for (int32_t field : time) block += le32(static_cast<uint32_t>(field));
  for (int32_t field : {m.hops, m.ping, m.find_site, m.connect, m.rate}) block += le32(static_cast<uint32_t>(field));
  return block + le32(m.elapsed);
}

// Each measurement is base plus a distinct offset, so a swapped field shows; measured(1) has hops
// 1, ping 2, find_site 3, connect 4, rate 5 and elapsed 6.
PingMetric measured(int32_t base, int32_t time_stamp = kJan1980) {
  return PingMetric{base, base + 1, base + 2, base + 3, base + 4, static_cast<uint32_t>(base + 5), time_stamp};
}

// 1980-01-02 02:03:55, a Wednesday, day 1 of the year, standard time.
constexpr TimeFields kJan1980Fields = {80, 0, 2, 2, 3, 55, 3, 1, 0};

// The text load() gives in these tests whenever a load reports no failure.
const std::string kLoaded = "702 Not Assigned Not Assigned";

// The nine fields written into a record and the time stamp the loader must derive from them.
struct TimeCase {
  TimeFields time;
  int32_t time_stamp;
};

class DataFile : public FileTest {
 protected:
  // On a mismatch the class and operation are printed to tell which step failed.
  void save(const std::string &name, uint16_t expected = SONDEX_SUCCESS) {
    Status status;
    dll_save_file(path(name).c_str(), &status);
    EXPECT_EQ(status.code(), expected) << status.error_class() << " " << status.operation();
  }
  // Loads and returns the status texts as "code class operation".
  std::string load(const std::string &name) {
    Status status;
    dll_load_file(path(name).c_str(), &status);
    return std::to_string(status.code()) + " " + status.error_class() + " " + status.operation();
  }
  // Loads one site holding a record for each case and checks the time
  // stamp each record got; the measurements come through untouched.
  void expect_time_stamps(const std::vector<TimeCase> &cases) {
    // One site "s" whose N equals the number of cases, so every record is read.
    std::string file = signature() + site_head("s", static_cast<int32_t>(cases.size()));
    // All records carry measured(1), so only their time fields differ.
    for (const TimeCase &c : cases) file += metric_block(c.time, measured(1));
    testing::write_bytes(path("times.qvl"), file);
    ASSERT_EQ(load("times.qvl"), kLoaded);
    const Records loaded = records_of("s");
    ASSERT_EQ(loaded.size(), cases.size());
    for (size_t i = 0; i < loaded.size(); ++i) {
      EXPECT_EQ(loaded[i].time_stamp, cases[i].time_stamp) << "case " << i;
      // Comparing the whole record proves the measurements pass through unchanged while the time
      // stamp is derived.
      EXPECT_EQ(loaded[i], measured(1, cases[i].time_stamp)) << "case " << i;
    }
  }
};

// An empty store writes only the signature, 33 bytes, and reading it back adds no site.
TEST_F(DataFile, EmptyStoreIsExactlyTheSignatureAndLoadsAsNothing) {
  save("empty.qvl");
  EXPECT_EQ(testing::read_bytes(path("empty.qvl")), signature());
  EXPECT_EQ(signature().size(), 33u);
  EXPECT_EQ(load("empty.qvl"), kLoaded);
  EXPECT_TRUE(listed_sites().empty());
}

TEST_F(DataFile, OneSiteOneRecordIsLaidOutFieldByField) {
  TimeZone utc("UTC");
  add("a", {PingMetric{7, -1, 300, 40, 123456, kAllBits, kJan1980}});
  save("one.qvl");
  const std::string bytes = testing::read_bytes(path("one.qvl"));
  // 103 = 33 signature + 4 for L + 2 for "a" and its zero + 4 for N + 60 for the record.
  ASSERT_EQ(bytes.size(), 103u);
  EXPECT_EQ(bytes.substr(0, 33), signature());
  EXPECT_EQ(bytes.substr(33, 4), le32(2));  // L
  EXPECT_EQ(bytes.substr(37, 2), std::string("a\0", 2));
  EXPECT_EQ(bytes.substr(39, 4), le32(1));  // N
  const TimeFields time = kJan1980Fields;
  // The ping of -1 and the elapsed of kAllBits both appear as all bits set.
  const uint32_t measurements[6] = {7, kAllBits, 300, 40, 123456, kAllBits};
  for (size_t i = 0; i < 9; ++i) {
    EXPECT_EQ(bytes.substr(43 + 4 * i, 4), le32(static_cast<uint32_t>(time[i]))) << "time field " << i;
  }
  for (size_t i = 0; i < 6; ++i) {
    // The measurements start at 43 + 9 * 4 = 79, right after the time fields.
    EXPECT_EQ(bytes.substr(79 + 4 * i, 4), le32(measurements[i])) << "measurement " << i;
  }
}

// Sites in one bucket ("a", "P"), names differing by case or a trailing
// slash, a site without records, failure marks, and time stamps at both ends
// of the range and on both sides of daylight-saving changes.
class DataFileRoundTrip : public DataFile, public ::testing::WithParamInterface<const char *> {};

TEST_P(DataFileRoundTrip, GivesBackEverySiteRecordAndTimeStampInOrder) {
  TimeZone zone(GetParam());
  Records records = {
      measured(1, 0),          measured(2, std::numeric_limits<int32_t>::max()),
      measured(3, 1616893200),  // 2021-03-28 01:00 UTC, Berlin springs forward
      measured(4, 1635640200),  // 2021-10-31 00:30 UTC = 02:30 CEST in Berlin
      measured(5, 1635643800),  // 2021-10-31 01:30 UTC = 02:30 CET in Berlin
      measured(6, 1636263000),  // 2021-11-07 05:30 UTC = 01:30 EDT in New York
      measured(7, 1636266600),  // 2021-11-07 06:30 UTC = 01:30 EST in New York
      measured(8, kJan1980),
  };
  // A record of all -1 and the largest elapsed must survive the trip unchanged.
  records.push_back(PingMetric{-1, -1, -1, -1, -1, kAllBits, 1000});
  add("a", records);
  add("P", {measured(10)});
  add("http://example.test/", {measured(20), measured(21)});
  // A site with no records still gets a block with N = 0 and is recreated on load.
  add("http://example.test", {});
  add("HTTP://EXAMPLE.TEST", {measured(30)});
  // The list order is captured so the load can be checked to rebuild it exactly.
  const Sites before = listed_sites();

  save("round.qvl");
  // The store is emptied first; loading into it with the sites still there would fail with 504.
  empty_engine();
  EXPECT_EQ(load("round.qvl"), kLoaded);

  EXPECT_EQ(listed_sites(), before);
  EXPECT_EQ(records_of("a"), records);
  EXPECT_EQ(records_of("P"), Records{measured(10)});
  EXPECT_EQ(records_of("http://example.test/"), (Records{measured(20), measured(21)}));
  EXPECT_EQ(records_of("http://example.test"), Records{});
  EXPECT_EQ(records_of("HTTP://EXAMPLE.TEST"), Records{measured(30)});
}

INSTANTIATE_TEST_SUITE_P(Zones, DataFileRoundTrip, ::testing::Values("UTC", "Europe/Berlin", "America/New_York"));

// In July, flag 1 or 7 gives summer time (10:00 UTC) and flag 0 gives standard time (11:00 UTC);
// -1 lets the zone's rules choose, which in July is summer time.
TEST_F(DataFile, DaylightSavingFlagChoosesTheOffset) {
  TimeZone berlin("Europe/Berlin");
  expect_time_stamps({
      // 2021-07-01 12:00 local: summer time says 10:00 UTC, standard time 11:00.
      {{121, 6, 1, 12, 0, 0, 0, 0, 1}, 1625133600},
      {{121, 6, 1, 12, 0, 0, 0, 0, 7}, 1625133600},
      {{121, 6, 1, 12, 0, 0, 0, 0, 0}, 1625137200},
      {{121, 6, 1, 12, 0, 0, 0, 0, -1}, 1625133600},
      // 2021-01-15 12:00 local in winter; the zone's rules give standard time.
      {{121, 0, 15, 12, 0, 0, 0, 0, 0}, 1610708400},
      {{121, 0, 15, 12, 0, 0, 0, 0, -1}, 1610708400},
      // 02:30 on 2021-10-31 happens twice; the flag tells which.
      {{121, 9, 31, 2, 30, 0, 0, 0, 1}, 1635640200},
      {{121, 9, 31, 2, 30, 0, 0, 0, 0}, 1635643800},
  });
}

// Fields beyond their range roll over into the next unit; e.g. 86400 + 7435 seconds after
// 1980-01-01 00:00 is one day plus 2:03:55, i.e. kJan1980.
TEST_F(DataFile, FieldsOutOfRangeAreCarriedAndImpossibleDatesGiveZero) {
  TimeZone utc("UTC");
  // Year 138 is 2038: 03:14:07 on 19 January is exactly 2^31 - 1 seconds, one second more is out
  // of range and gives 0.
  expect_time_stamps({
      {{79, 12, 2, 2, 3, 55, 0, 0, 0}, kJan1980},           // month 12 is January of the next year
      {{80, 0, 1, 26, 3, 55, 0, 0, 0}, kJan1980},           // hour 26 is 02:00 the next day
      {{80, 0, 2, 2, 3, 55, 6, 300, 0}, kJan1980},          // weekday and day of the year are ignored
      {{80, 0, 1, 0, 0, 86400 + 7435, 0, 0, 0}, kJan1980},  // seconds carried over a day
      {{69, 11, 31, 23, 59, 59, 0, 0, 0}, 0},               // one second before 1970
      {{60, 0, 1, 0, 0, 0, 0, 0, 0}, 0},                    // 1960
      {{138, 0, 19, 3, 14, 8, 0, 0, 0}, 0},                 // one second past 2^31 - 1
      {{138, 0, 19, 3, 14, 7, 0, 0, 0}, 2147483647},
      {{200, 0, 1, 0, 0, 0, 0, 0, 0}, 0},  // 2100
      {{std::numeric_limits<int32_t>::max(), 0, 1, 0, 0, 0, 0, 0, 0}, 0},
      {{std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::min(), 0, 0, 0, 0, 0, 0, 0}, 0},
      {{80, std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max(),
        std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max(),
        0, 0, 0},
       0},
  });
}

// A single changed byte anywhere in the signature must cause a mismatch; data shorter than 33
// bytes fails on length before any comparison.
TEST_F(DataFile, SignatureFailuresLeaveTheStoreUnchanged) {
  std::string one_off = signature();
  one_off[7] = 'P';
  std::string no_zero = signature();
  no_zero[32] = ' ';
  const struct {
    const char *name;
    std::string bytes;
    std::string outcome;
  } cases[] = {
      {"one character differs", one_off + site_head("x", 0), "102 dll_load_file signature mismatch"},
      {"no zero byte", no_zero, "102 dll_load_file signature mismatch"},
      {"20 bytes", signature().substr(0, 20), "102 dll_load_file signature length"},
      {"32 bytes", signature().substr(0, 32), "102 dll_load_file signature length"},
      {"empty", "", "102 dll_load_file signature length"},
  };
  // The site added beforehand must be all the store holds after every failed load, so nothing is
  // added before the signature passes.
  add("kept", {measured(1)});
  for (const auto &c : cases) {
    testing::write_bytes(path("bad.qvl"), c.bytes);
    EXPECT_EQ(load("bad.qvl"), c.outcome) << c.name;
  }
  EXPECT_EQ(listed_sites(), Sites{"kept"});
  EXPECT_EQ(records_of("kept"), Records{measured(1)});
}

TEST_F(DataFile, UnopenableOrUnreadableFiles) {
  EXPECT_EQ(load("missing.qvl"), "111 dll_load_file CreateFile");
  EXPECT_EQ(load("no-such-folder/x.qvl"), "111 dll_load_file CreateFile");
  // A folder opens but its read fails with nothing read.
  std::filesystem::create_directory(path("folder.qvl"));
  EXPECT_EQ(load("folder.qvl"), "102 dll_load_file signature length");

  Status status;
  // Creating a file in a missing folder fails before any write, so the class is dll_save_file
  // rather than CVFile.
  dll_save_file(path("no-such-folder/x.qvl").c_str(), &status);
  EXPECT_EQ(status.code(), 111);
  EXPECT_EQ(status.error_class(), "dll_save_file");
  EXPECT_EQ(status.operation(), "CreateFile");
}

// Opening a named pipe for reading or writing must not block until another process opens its other
// end; both calls must fail at CreateFile and leave the store as it was.
TEST_F(DataFile, NamedPipeIsRefusedWithoutWaitingForTheOtherEnd) {
  using platform::testing::FifoUse;
  add("kept", {measured(1)});
  const std::string fifo = path("pipe.qvl");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string loaded;
  EXPECT_TRUE(platform::testing::returns_without_a_partner(fifo, FifoUse::reads, [&] { loaded = load("pipe.qvl"); }));
  EXPECT_EQ(loaded, "111 dll_load_file CreateFile");

  Status status;
  EXPECT_TRUE(platform::testing::returns_without_a_partner(fifo, FifoUse::writes,
                                                           [&] { dll_save_file(fifo.c_str(), &status); }));
  EXPECT_EQ(status.code(), 111);
  EXPECT_EQ(status.error_class(), "dll_save_file");
  EXPECT_EQ(status.operation(), "CreateFile");
  EXPECT_EQ(listed_sites(), Sites{"kept"});
}

TEST_F(DataFile, SignatureThatCannotBeWrittenIsShort) {
  // Every write to /dev/full fails with nothing written.
  Status status;
  dll_save_file("/dev/full", &status);
  // The class is CVFile because creating the file succeeded and the failure came from writing the
  // signature.
  EXPECT_EQ(status.code(), 102);
  EXPECT_EQ(status.error_class(), "CVFile");
  EXPECT_EQ(status.operation(), "signature length");
}

TEST_F(DataFile, WriteFailureAfterTheSignatureIsReportedAndLeavesNoFile) {
  add("a", {measured(1), measured(2)});
  Status status;
  {
    // The file would need 33 + 4 + 2 + 4 + 2 * 60 = 163 bytes; the limit lasts only for this
    // block, so later writes in the test are unaffected.
    FileSizeLimit limit(50);
    dll_save_file(path("cut.qvl").c_str(), &status);
  }
  EXPECT_EQ(status.code(), 102);
  EXPECT_EQ(status.error_class(), "CVFile");
  EXPECT_EQ(status.operation(), "write");
  // An empty directory shows that no partial file was left behind.
  EXPECT_TRUE(std::filesystem::is_empty(dir_));
}

// A valid first site "first" with two records, then `tail`.
std::string after_first_site(const std::string &tail) {
  // Two complete records for "first" come before the tail, so every damaged case can check that
  // they were kept.
  return signature() + site_head("first", 2) + metric_block(kJan1980Fields, measured(1)) +
         metric_block(kJan1980Fields, measured(2)) + tail;
}

// "Cut inside N" adds the site but reads no records; "zero byte inside the L bytes" takes the
// address up to the first zero and skips the rest of the L bytes; a negative N reads nothing and
// the next block follows at once; a huge N stops where the data ends.
TEST_F(DataFile, DamagedAndHostileFilesKeepEverythingReadBefore) {
  TimeZone utc("UTC");
  const std::string record = metric_block(kJan1980Fields, measured(5));
  const std::string long_address(1023, 'x');
  const struct {
    const char *name;
    std::string bytes;
    std::string outcome;
    Sites sites;           // sorted
    Records last_records;  // of the last site in the file that was added
  } cases[] = {
      {"cut inside a record",
       signature() + site_head("first", 2) + metric_block(kJan1980Fields, measured(1)) + record.substr(0, 30),
       kLoaded,
       {"first"},
       {measured(1)}},
      {"cut one byte short of a record",
       after_first_site(site_head("second", 1) + record.substr(0, 59)),
       kLoaded,
       {"first", "second"},
       {}},
      {"cut inside L", after_first_site(le32(7).substr(0, 3)), kLoaded, {"first"}, {measured(1), measured(2)}},
      {"cut inside the address", after_first_site(le32(7) + "sec"), kLoaded, {"first"}, {measured(1), measured(2)}},
      {"cut inside N", after_first_site(le32(7) + std::string("second\0", 7) + "\1"), kLoaded, {"first", "second"}, {}},
      {"L of 0",
       after_first_site(le32(0) + site_head("x", 0)),
       "102 dll_load_file address length",
       {"first"},
       {measured(1), measured(2)}},
      {"L above 1024",
       after_first_site(le32(1025) + std::string(1025, 'y')),
       "102 dll_load_file address length",
       {"first"},
       {measured(1), measured(2)}},
      {"L of all bits",
       after_first_site(le32(kAllBits)),
       "102 dll_load_file address length",
       {"first"},
       {measured(1), measured(2)}},
      {"L bytes without a zero",
       after_first_site(le32(4) + "abcd" + le32(0)),
       "102 dll_load_file address length",
       {"first"},
       {measured(1), measured(2)}},
      {"L of 1024 with the longest address",
       after_first_site(site_head(long_address, 1) + record),
       kLoaded,
       {"first", long_address},
       {measured(5)}},
      {"zero byte inside the L bytes",
       after_first_site(le32(6) + std::string("ab\0cd\0", 6) + le32(1) + record),
       kLoaded,
       {"ab", "first"},
       {measured(5)}},
      {"N negative",
       after_first_site(site_head("neg", -5) + site_head("next", 1) + record),
       kLoaded,
       {"first", "neg", "next"},
       {measured(5)}},
      {"N far larger than the file",
       after_first_site(site_head("huge", std::numeric_limits<int32_t>::max()) + record),
       kLoaded,
       {"first", "huge"},
       {measured(5)}},
      {"duplicate site",
       after_first_site(site_head("first", 1) + record),
       "504 UNKNOWN UNKNOWN",
       {"first"},
       {measured(1), measured(2)}},
      {"trailing bytes after the last block", after_first_site("\1\2"), kLoaded, {"first"}, {measured(1), measured(2)}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty store, so the sites listed are exactly those this file added.
    empty_engine();
    testing::write_bytes(path("damaged.qvl"), c.bytes);
    EXPECT_EQ(load("damaged.qvl"), c.outcome);
    Sites loaded = listed_sites();
    std::sort(loaded.begin(), loaded.end());
    // The last site of the file that was added is the one not named "first",
    // except where "first" is the only one, or "neg" and "next" (then "next").
    std::string last_added = "first";
    for (const std::string &site : loaded) {
      if (site != "first" && site != "neg") last_added = site;
    }
    EXPECT_EQ(loaded, c.sites);
    EXPECT_EQ(records_of(last_added), c.last_records);
    // Whenever another site was added after "first", the records of "first" must still be
    // complete.
    if (last_added != "first") {
      EXPECT_EQ(records_of("first"), (Records{measured(1), measured(2)}));
    }
  }
}

// The file's second site is already in the store, so the load adds the first site and then fails
// with 504, leaving the records already there untouched.
TEST_F(DataFile, SiteAlreadyInTheStoreStopsTheLoadAfterTheEarlierSites) {
  add("one", {measured(1)});
  add("two", {measured(2)});
  save("two.qvl");  // list_sites order: "one", "two" or the reverse
  const Sites file_order = listed_sites();
  empty_engine();
  // file_order comes from listing because the order of the saved file follows list_sites and is
  // not fixed.
  add(file_order[1], {measured(9)});
  EXPECT_EQ(load("two.qvl"), "504 UNKNOWN UNKNOWN");
  EXPECT_EQ(records_of(file_order[0]).size(), 1u);
  EXPECT_EQ(records_of(file_order[1]), Records{measured(9)});
}

TEST_F(DataFile, LoadingPostsNoDataUpdatesAndUnmutesAfterwards) {
  testing::Inbox inbox;
  Status status;
  dll_subscribe_to_data_updates(inbox.window(), 1024, &status);
  ASSERT_EQ(status.code(), SONDEX_SUCCESS);

  testing::write_bytes(path("good.qvl"), after_first_site(""));
  // The bad file fails on an L of 0 after one good site, so that site is loaded before the
  // failure.
  testing::write_bytes(path("bad.qvl"), after_first_site(le32(0)));
  EXPECT_EQ(load("good.qvl"), kLoaded);
  EXPECT_TRUE(inbox.take_all().empty());
  empty_engine();
  EXPECT_EQ(load("bad.qvl"), "102 dll_load_file address length");
  EXPECT_TRUE(inbox.take_all().empty());

  // The table is unmuted again after a failed load.
  CStatus added;
  // A record added after the failed load must post exactly one update, which shows the table was
  // unmuted on the error path too.
  metric_store().add_result(measured(3), "first", added);
  EXPECT_EQ(inbox.take_all(), std::vector<uint32_t>{1024});
  dll_cancel_subscription_to_data_updates(inbox.window(), &status);
}

}  // namespace
}  // namespace sondex
