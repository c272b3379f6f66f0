/*
 * Tests the iterator exports against the engine-wide store: each test adds sites through
 * metric_store(), initialises a metric, URL or route kind, and walks it with dll_is_empty,
 * dll_count and dll_next, reading through dll_metric_of and dll_url_of. The fixture holds TZ at
 * UTC0 for its lifetime and empties the store with dll_finalize in TearDown, so no test sees
 * another's sites. Expected codes: 702, the code a preset status holds, after calls that succeed;
 * 400 past the end; 502 for an unknown site; and 2 for a kind an export does not serve, which also
 * turns the kind invalid.
 */
#include "store/iterators.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/address.h"
#include "core/inbox_testing.h"
#include "diag/route_cursor.h"
#include "sondex.h"
#include "store/metric_store.h"

namespace sondex {
namespace {

using testing::Status;

// The fields count up from base, so hops equals base; the last field is the time stamp that drives
// the time text.
PingMetric record(int32_t base, int32_t time_stamp) {
  return PingMetric{base, base + 1, base + 2, base + 3, base + 4, static_cast<uint32_t>(base + 5), time_stamp};
}

// A time-text buffer with guard bytes after the 64 bytes the program passes.
struct TimeBuffer {
  // 64 bytes for the engine to write, then 8 guard bytes; all are set to '#' so that any byte
  // written beyond the text shows.
  char text[64 + 8];
  TimeBuffer() { std::memset(text, '#', sizeof text); }
};

// Sets an environment variable for the life of the object and restores it.
class ScopedEnv {
 public:
  // Calls tzset after setting and after restoring, so a changed TZ takes effect for local time at
  // once.
  ScopedEnv(const char *name, const char *value) : name_(name) {
    if (const char *old = std::getenv(name)) old_ = old;
    setenv(name, value, 1);
    tzset();
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
    tzset();
  }

 private:
  // Kept as a pointer, so it must outlive the object; each use here passes the literal "TZ".
  const char *name_;
  std::optional<std::string> old_;
};

// The iterator exports over the engine-wide store; every test leaves the
// store empty. The machine keeps UTC unless a test says otherwise.
class IteratorTest : public ::testing::Test {
 protected:
  // UTC0 is in force before any test body runs and is restored when the fixture is destroyed.
  IteratorTest() : utc_("TZ", "UTC0") {}
  // Empties the engine-wide store, so the next test starts with no sites.
  void TearDown() override {
    Status out;
    dll_finalize(&out);
  }

  // The status is checked only once, after the site and every record have been added.
  static void add(const char *address, std::initializer_list<PingMetric> records) {
    CStatus status;
    metric_store().add_site(address, status);
    for (const PingMetric &r : records) metric_store().add_result(r, address, status);
    ASSERT_TRUE(status.is_ok()) << address;
  }

  // Reads the current record through dll_metric_of.
  static PingMetric read_metric(uint16_t &kind, std::string *time_text = nullptr) {
    TimeBuffer buffer;
    PingMetricView view{};
    view.time_text = buffer.text;
    Status out;
    dll_metric_of(&kind, &view, &out);
    EXPECT_EQ(out.code(), 702);
    // The time text is 24 characters plus its terminator, 25 bytes; every byte from there on, the
    // 8 guard bytes included, must still be '#'.
    EXPECT_EQ(std::string(buffer.text + 25, sizeof buffer.text - 25), std::string(sizeof buffer.text - 25, '#'));
    if (time_text) *time_text = buffer.text;
    // The view carries no time stamp, so the returned record holds 0 there; compare it only with
    // records whose stamp is 0, as PingMetric{} is.
    return PingMetric{view.hops, view.ping, view.find_site, view.connect, view.rate, view.elapsed, 0};
  }

  // Every address the URL iterator delivers, in order.
  static std::vector<std::string> walk_urls(uint16_t &kind) {
    std::vector<std::string> urls;
    Status out;
    // Loops until dll_is_empty returns 1; the 1024-byte buffer matches the size the export fills.
    while (dll_is_empty(&kind, &out) == 0) {
      char url[1024];
      dll_url_of(&kind, url, &out);
      EXPECT_EQ(out.code(), 702);
      urls.push_back(url);
      dll_next(&kind, &out);
    }
    return urls;
  }

  ScopedEnv utc_;
};

TEST_F(IteratorTest, MetricIteratorWalksASnapshotOfTheSiteInOrder) {
  add("a", {record(10, 100), record(20, 200), record(30, 300)});
  // Starts at 9 to show that the initialise call overwrites the kind with ITERATOR_METRIC.
  uint16_t kind = 9;
  Status out;
  dll_initialize_metric_iterator(&kind, "a", &out);
  EXPECT_EQ(out.code(), 702);
  EXPECT_EQ(kind, ITERATOR_METRIC);
  // Added after initialising: not part of this iteration.
  CStatus status;
  // The cursor is a copy taken at initialise, so this fourth record is not counted: the count
  // stays 3.
  metric_store().add_result(record(40, 400), "a", status);
  EXPECT_EQ(dll_count(&kind, &out), 3);
  std::vector<int32_t> hops;
  while (dll_is_empty(&kind, &out) == 0) {
    hops.push_back(read_metric(kind).hops);
    dll_next(&kind, &out);
    EXPECT_EQ(out.code(), 702);
  }
  EXPECT_EQ(hops, (std::vector<int32_t>{10, 20, 30}));
  // On the metric kind, dll_count counts the records left from the cursor: 3 before the walk, 0
  // after it.
  EXPECT_EQ(dll_count(&kind, &out), 0);
  dll_next(&kind, &out);
  // One step past the end reports 400 "UNKNOWN" "UNKNOWN", yet the kind stays ITERATOR_METRIC
  // rather than turning invalid.
  EXPECT_EQ(out.code(), 400);
  EXPECT_EQ(out.error_class(), "UNKNOWN");
  EXPECT_EQ(out.operation(), "UNKNOWN");
  EXPECT_EQ(kind, ITERATOR_METRIC);
  EXPECT_EQ(dll_is_empty(&kind, &out), 1);

  // The next initialise call sees the later record.
  dll_initialize_metric_iterator(&kind, "a", &out);
  // Re-initialising takes a new copy, which holds the fourth record.
  EXPECT_EQ(dll_count(&kind, &out), 4);
}

TEST_F(IteratorTest, CountsBeyond16BitsHoldAtTheLargestAndTheWalkSeesEveryRecord) {
  const struct {
    int32_t records;
    uint16_t count;
  } cases[] = {{65535, 65535}, {65536, 65535}, {70000, 65535}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.records);
    CStatus status;
    metric_store().add_site("long", status);
    // Record i has hops i, so the walk checks both order and completeness against its own index.
    for (int32_t i = 0; i < c.records; ++i) metric_store().add_result(record(i, i), "long", status);
    ASSERT_TRUE(status.is_ok());
    uint16_t kind;
    Status out;
    dll_initialize_metric_iterator(&kind, "long", &out);
    EXPECT_EQ(dll_count(&kind, &out), c.count);
    int32_t walked = 0;
    while (dll_is_empty(&kind, &out) == 0) {
      EXPECT_EQ(read_metric(kind).hops, walked);
      ++walked;
      dll_next(&kind, &out);
    }
    EXPECT_EQ(walked, c.records);
    // Removed so that the next case starts again from an empty "long" site.
    metric_store().remove_site("long", status);
  }
  // The URL iterator's count holds the same way.
  CStatus status;
  // 65540 sites: the count holds at 65535, while the walk delivers all 65540.
  for (int i = 0; i < 65540; ++i) metric_store().add_site("site-" + std::to_string(i), status);
  uint16_t kind;
  Status out;
  dll_initialize_url_iterator(&kind, &out);
  EXPECT_EQ(dll_count(&kind, &out), 65535);
  EXPECT_EQ(walk_urls(kind).size(), 65540u);
}

TEST_F(IteratorTest, SiteWithoutRecordsDeliversAClearedRecord) {
  add("empty", {});
  uint16_t kind;
  Status out;
  dll_initialize_metric_iterator(&kind, "empty", &out);
  EXPECT_EQ(out.code(), 702);
  EXPECT_EQ(kind, ITERATOR_METRIC);
  EXPECT_EQ(dll_is_empty(&kind, &out), 1);
  EXPECT_EQ(dll_count(&kind, &out), 0);
  std::string text;
  // With no current record, the read yields an all-zero record and the time text of stamp 0, the
  // epoch in UTC.
  EXPECT_EQ(read_metric(kind, &text), PingMetric{});
  EXPECT_EQ(text, "Thu Jan 01 00:00:00 1970");
}

TEST_F(IteratorTest, UnknownSiteInvalidatesTheKindAndKeepsTheCursor) {
  add("a", {record(10, 100), record(20, 200)});
  uint16_t kept;
  Status out;
  dll_initialize_metric_iterator(&kept, "a", &out);
  uint16_t kind = ITERATOR_METRIC;
  // Lookup is case-sensitive: "A" does not match "a". A null address is also taken as unknown.
  for (const char *address : {"b", "A", static_cast<const char *>(nullptr)}) {
    dll_initialize_metric_iterator(&kind, address, &out);
    EXPECT_EQ(out.code(), 502);
    EXPECT_EQ(out.error_class(), "UNKNOWN");
    EXPECT_EQ(kind, ITERATOR_INVALID);
  }
  // The failed calls left the earlier cursor alone: the kept kind still counts and reads the
  // records of "a".
  EXPECT_EQ(dll_count(&kept, &out), 2);
  EXPECT_EQ(read_metric(kept).hops, 10);
}

TEST_F(IteratorTest, UrlIteratorDeliversEachSiteOnceInReverseTableOrder) {
  // "a" and "P" share bucket 12, "ab" is in bucket 1 and "\x80" in bucket 9:
  // table order ab, \x80, P, a.
  for (const char *address : {"a", "ab", "P", "\x80"}) add(address, {});
  uint16_t kind;
  Status out;
  dll_initialize_url_iterator(&kind, &out);
  EXPECT_EQ(out.code(), 702);
  EXPECT_EQ(kind, ITERATOR_URL);
  // A second initialise replaces the first snapshot; the count is still 4.
  dll_initialize_url_iterator(&kind, &out);
  EXPECT_EQ(dll_count(&kind, &out), 4);
  // Sites added and removed now do not disturb the running iteration.
  add("later", {});
  CStatus status;
  metric_store().remove_site("P", status);
  // The walk is reverse table order and still holds "P", removed after the snapshot, but not
  // "later".
  EXPECT_EQ(walk_urls(kind), (std::vector<std::string>{"a", "P", "\x80", "ab"}));
  EXPECT_EQ(dll_count(&kind, &out), 4);

  // "later" falls in bucket 4.
  dll_initialize_url_iterator(&kind, &out);
  // The table now runs ab (1), later (4), \x80 (9), a (12), so reversed it reads a, \x80, later,
  // ab, without "P".
  EXPECT_EQ(walk_urls(kind), (std::vector<std::string>{"a", "\x80", "later", "ab"}));
}

TEST_F(IteratorTest, UrlIteratorOverAnEmptyStoreIsAtItsEndAtOnce) {
  uint16_t kind;
  Status out;
  dll_initialize_url_iterator(&kind, &out);
  EXPECT_EQ(dll_is_empty(&kind, &out), 1);
  EXPECT_EQ(dll_count(&kind, &out), 0);
  // Past the end: an empty text and the metric iterator's 400.
  char url[1024];
  // Filled first, to show that the export empties the buffer instead of leaving it as it was.
  std::strcpy(url, "untouched");
  dll_url_of(&kind, url, &out);
  EXPECT_EQ(out.code(), 400);
  EXPECT_STREQ(url, "");
  // Preset again, so the 400 checked next comes from dll_next and not from dll_url_of.
  out.preset();
  dll_next(&kind, &out);
  EXPECT_EQ(out.code(), 400);
  EXPECT_EQ(out.error_class(), "UNKNOWN");
  EXPECT_EQ(kind, ITERATOR_URL);
}

TEST_F(IteratorTest, LongestAddressFitsTheCallersBufferExactly) {
  // 1023 characters plus the terminator fill the 1024-byte buffer exactly; the 8 guard bytes after
  // it must stay '#'.
  const std::string longest(1023, 'z');
  add(longest.c_str(), {});
  uint16_t kind;
  Status out;
  dll_initialize_url_iterator(&kind, &out);
  char url[1024 + 8];
  std::memset(url, '#', sizeof url);
  dll_url_of(&kind, url, &out);
  EXPECT_EQ(std::string(url), longest);
  EXPECT_EQ(std::string(url + 1024, 8), std::string(8, '#'));
}

TEST(AddressBuffer, CopiesAreCutToTheBufferOf1024Bytes) {
  // Lengths around the limit: up to 1023 the string is copied whole, and past it the string is cut
  // to 1023 (5000 becomes 1023); byte 1024 and beyond are never written.
  for (size_t length : {0u, 1u, 1022u, 1023u, 1024u, 5000u}) {
    char buffer[1024 + 8];
    std::memset(buffer, '#', sizeof buffer);
    copy_to_address_buffer(std::string(length, 'q'), buffer);
    EXPECT_EQ(std::strlen(buffer), std::min<size_t>(length, 1023)) << length;
    EXPECT_EQ(std::string(buffer + 1024, 8), std::string(8, '#')) << length;
  }
}

// Each export called with a kind it does not serve reports code 2, class "dll" and its own
// operation name, and sets the kind to ITERATOR_INVALID; here 7 and 3 are rejected as wrong kinds.
TEST_F(IteratorTest, MisusedKindsAreReportedAndBecomeInvalid) {
  add("a", {record(1, 1)});
  const struct {
    const char *operation;
    uint16_t wrong_kind;
    std::function<void(uint16_t *, EngineStatus *)> call;
  } cases[] = {
      {"dll_is_empty", 7, [](uint16_t *kind, EngineStatus *out) { EXPECT_EQ(dll_is_empty(kind, out), 1); }},
      {"dll_next", 3, [](uint16_t *kind, EngineStatus *out) { dll_next(kind, out); }},
      {"dll_count", 7, [](uint16_t *kind, EngineStatus *out) { EXPECT_EQ(dll_count(kind, out), 0); }},
      {"dll_ping_metric_of", ITERATOR_URL,
       [](uint16_t *kind, EngineStatus *out) {
         // The view starts filled with 5s; a rejected read must leave it as it was.
         PingMetricView view{5, 5, 5, 5, 5, 5, nullptr};
         dll_metric_of(kind, &view, out);
         EXPECT_EQ(view.hops, 5);
       }},
      {"dll_ping_metric_of", ITERATOR_METRIC,
       [](uint16_t *kind, EngineStatus *out) {
         // dll_url_of on a metric kind reports under the operation name dll_ping_metric_of, as the
         // case records, and leaves the buffer untouched.
         char url[1024] = "untouched";
         dll_url_of(kind, url, out);
         EXPECT_STREQ(url, "untouched");
       }},
  };
  for (const auto &c : cases) {
    uint16_t kind = c.wrong_kind;
    Status out;
    c.call(&kind, &out);
    EXPECT_EQ(out.code(), 2) << c.operation;
    EXPECT_EQ(out.error_class(), "dll") << c.operation;
    EXPECT_EQ(out.operation(), c.operation);
    EXPECT_EQ(kind, ITERATOR_INVALID) << c.operation;
  }
  // An invalid kind stays invalid, and a reader's loop ends.
  uint16_t kind = 1;
  Status out;
  PingMetricView view{};
  dll_metric_of(&kind, &view, &out);
  EXPECT_EQ(dll_is_empty(&kind, &out), 1);
  EXPECT_EQ(out.operation(), "dll_is_empty");
  EXPECT_EQ(kind, ITERATOR_INVALID);
}

// On valid kinds, dll_is_empty and dll_count never write the status: the preset 702 "unknown"
// "unknown" survives both calls.
TEST_F(IteratorTest, QueriesOnValidKindsLeaveThePresetStatusAlone) {
  add("a", {record(1, 1)});
  uint16_t metric, url;
  Status out;
  dll_initialize_metric_iterator(&metric, "a", &out);
  dll_initialize_url_iterator(&url, &out);
  for (uint16_t *kind : {&metric, &url}) {
    out.preset();
    dll_is_empty(kind, &out);
    dll_count(kind, &out);
    EXPECT_EQ(out.code(), 702);
    EXPECT_EQ(out.error_class(), "unknown");
    EXPECT_EQ(out.operation(), "unknown");
  }
  // dll_next writes the status on success too.
  out.preset();
  dll_next(&metric, &out);
  EXPECT_EQ(out.operation(), "Not Assigned");
}

TEST_F(IteratorTest, RouteKindReadsTheRouteCursor) {
  // The route cursor is engine-wide, so the test saves it and puts it back at the end.
  const RouteCursor saved = route_cursor();
  route_cursor() = RouteCursor{0, 3};  // two hops listed
  uint16_t kind = ITERATOR_ROUTE;
  Status out;
  EXPECT_EQ(dll_count(&kind, &out), 2);
  EXPECT_EQ(dll_is_empty(&kind, &out), 0);
  dll_next(&kind, &out);
  EXPECT_EQ(out.code(), 702);
  EXPECT_EQ(dll_is_empty(&kind, &out), 0);
  dll_next(&kind, &out);
  EXPECT_EQ(dll_is_empty(&kind, &out), 1);
  // Two steps moved the route cursor's position from 0 to 2, the point at which dll_is_empty
  // reports the end.
  EXPECT_EQ(route_cursor().cursor, 2);
  EXPECT_EQ(kind, ITERATOR_ROUTE);
  route_cursor() = saved;
}

// The time text of each record, through the metric iterator.
class TimeTextTest : public IteratorTest {
 protected:
  // Removing "t" first means a repeated call within one test does not add to the records of an
  // earlier call; each stamp yields one text, in order.
  static std::vector<std::string> texts_of(std::initializer_list<int32_t> stamps) {
    CStatus status;
    metric_store().remove_site("t", status);
    metric_store().add_site("t", status);
    for (int32_t stamp : stamps) metric_store().add_result(record(0, stamp), "t", status);
    uint16_t kind;
    Status out;
    dll_initialize_metric_iterator(&kind, "t", &out);
    std::vector<std::string> texts;
    while (dll_is_empty(&kind, &out) == 0) {
      std::string text;
      read_metric(kind, &text);
      texts.push_back(text);
      dll_next(&kind, &out);
    }
    return texts;
  }
};

TEST_F(TimeTextTest, LocalTimeOfTheMachineWithALeadingZeroDay) {
  const struct {
    const char *tz;
    std::vector<std::string> texts;  // of 0, 315626635 and 2147483647
  } cases[] = {
      {"UTC0", {"Thu Jan 01 00:00:00 1970", "Wed Jan 02 02:03:55 1980", "Tue Jan 19 03:14:07 2038"}},
      {"XST5", {"Wed Dec 31 19:00:00 1969", "Tue Jan 01 21:03:55 1980", "Mon Jan 18 22:14:07 2038"}},
      {"IST-5:30", {"Thu Jan 01 05:30:00 1970", "Wed Jan 02 07:33:55 1980", "Tue Jan 19 08:44:07 2038"}},
  };
  // In POSIX TZ form, XST5 is five hours behind UTC and IST-5:30 is five and a half hours ahead,
  // so stamp 0 becomes 19:00 the day before and 05:30. Days are zero-padded ("Jan 01"), where
  // asctime pads with a space.
  for (const auto &c : cases) {
    ScopedEnv tz("TZ", c.tz);
    EXPECT_EQ(texts_of({0, 315626635, 2147483647}), c.texts) << c.tz;
  }
}

// A locale whose weekday names are not English: an installed one, else one
// built from the C library's sources into `dir` (LOCPATH). Empty when none
// can be had.
std::string non_english_locale(const std::filesystem::path &dir) {
  // Installed locales are tried first; setlocale returns null for a locale that is not available.
  for (const char *name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "es_ES.UTF-8"}) {
    if (std::setlocale(LC_ALL, name)) return name;
  }
  // Compiles the de_DE source with UTF-8 into dir; LOCPATH then points the C library at the
  // result.
  const std::string command = "localedef -i de_DE -f UTF-8 '" + (dir / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
  // If localedef fails or is missing, no locale can be had, and the empty result makes the test
  // skip.
  if (std::system(command.c_str()) != 0) return {};
  setenv("LOCPATH", dir.c_str(), 1);
  return std::setlocale(LC_ALL, "de_DE.UTF-8") ? "de_DE.UTF-8" : "";
}

TEST_F(TimeTextTest, EnglishNamesWhateverTheLocale) {
  const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "sondex-locales";
  std::filesystem::create_directories(dir);
  const std::string locale = non_english_locale(dir);
  if (locale.empty()) {
    std::setlocale(LC_ALL, "C");
    GTEST_SKIP() << "no non-English locale installed and localedef could not build one";
  }
  // The locale is in force: the C library's own formatting is not English.
  std::tm t{};
  // tm_wday 4 is Thursday; %a reads only tm_wday, so the rest of the tm can stay zero.
  t.tm_wday = 4;
  char weekday[32];
  std::strftime(weekday, sizeof weekday, "%a", &t);
  EXPECT_STRNE(weekday, "Thu");

  // The engine's time text still uses English weekday and month names under the non-English
  // locale.
  EXPECT_EQ(texts_of({0, 315626635}),
            (std::vector<std::string>{"Thu Jan 01 00:00:00 1970", "Wed Jan 02 02:03:55 1980"}));
  // Puts the C locale back and drops LOCPATH so that later tests format as before.
  std::setlocale(LC_ALL, "C");
  unsetenv("LOCPATH");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace sondex
