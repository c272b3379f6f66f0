#include "store/local_time.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "clock.h"
#include "store/file_testing.h"

namespace sondex {
namespace {

using testing::TimeZone;

// Zones with daylight-saving rules north and south, half-hour and
// quarter-hour offsets, a half-hour daylight-saving shift, and none.
const char *const kZones[] = {"Europe/Berlin",
                              "America/New_York",
                              "Australia/Sydney",
                              "Australia/Lord_Howe",
                              "Asia/Kathmandu",
                              "America/St_Johns",
                              "UTC"};

// Time stamps every 20 minutes 1 second across 2021 and 2022, with their
// daylight-saving changes, plus both ends of the file's range and a few
// before it.
std::vector<int64_t> sample_times() {
  std::vector<int64_t> times = {0, 1, 86399, 86400, 2147483647, 2147483646, -1, -2, -86400, -86401};
  for (int64_t t = 1609459200; t < 1672531200; t += 1201) times.push_back(t);
  return times;
}

std::string fields_text(const std::tm &t) {
  return std::to_string(t.tm_year) + "-" + std::to_string(t.tm_mon) + "-" + std::to_string(t.tm_mday) + " " +
         std::to_string(t.tm_hour) + ":" + std::to_string(t.tm_min) + ":" + std::to_string(t.tm_sec) + " w" +
         std::to_string(t.tm_wday) + " y" + std::to_string(t.tm_yday) + " dst" + std::to_string(t.tm_isdst) + " off" +
         std::to_string(t.tm_gmtoff);
}

class LocalTimeCacheTest : public ::testing::TestWithParam<const char *> {};

TEST_P(LocalTimeCacheTest, BreaksDownEveryTimeAsTheCLibraryDoes) {
  TimeZone zone(GetParam());
  LocalTimeCache cache;
  for (int64_t t : sample_times()) {
    std::tm expected{};
    std::tm got{};
    ASSERT_TRUE(platform::local_time(t, &expected));
    ASSERT_TRUE(cache.to_fields(t, &got));
    ASSERT_EQ(fields_text(got), fields_text(expected)) << "time " << t;
  }
}

// Every sampled time's own fields with its daylight-saving flag and with
// the flag left to the rules, and every 16th with the contradicting flag
// too (for which the C library searches far), so the repeated and the
// skipped hour of each change are asked for both ways.
TEST_P(LocalTimeCacheTest, FindsTheSecondsOfLocalFieldsAsTheCLibraryDoes) {
  TimeZone zone(GetParam());
  LocalTimeCache cache;
  const std::vector<int64_t> times = sample_times();
  for (size_t i = 0; i < times.size(); ++i) {
    const int64_t t = times[i];
    std::tm fields{};
    ASSERT_TRUE(platform::local_time(t, &fields));
    const int own = fields.tm_isdst;
    for (int flag : {own, -1, 1 - own}) {
      if (flag == 1 - own && i % 16 != 0) continue;
      fields.tm_isdst = flag;
      int64_t expected = -7;
      int64_t got = -7;
      const bool expected_ok = platform::make_local_time(fields, &expected);
      ASSERT_EQ(cache.to_seconds(fields, &got), expected_ok) << "time " << t << " flag " << flag;
      ASSERT_EQ(got, expected) << "time " << t << " flag " << flag;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Zones, LocalTimeCacheTest, ::testing::ValuesIn(kZones));

TEST(LocalTimeCache, FieldsOutOfRangeAreCarriedAsTheCLibraryCarriesThem) {
  TimeZone zone("Europe/Berlin");
  LocalTimeCache cache;
  struct Fields {
    int year, month, day, hour, minute, second, dst;
  };
  const Fields cases[] = {
      {121, 12, 1, 0, 0, 0, 0},      {121, -1, 1, 0, 0, 0, 0},         {121, 1, 29, 12, 0, 0, 0},
      {120, 1, 29, 12, 0, 0, 0},     {121, 0, 0, 0, 0, 0, 0},          {121, 0, 1, 24, 0, 0, 0},
      {121, 0, 1, 0, 60, 0, 0},      {121, 0, 1, 0, 0, 60, 0},         {121, 0, 1, -1, -1, -1, 0},
      {121, 2, 28, 2, 30, 0, 0},     {121, 2, 28, 2, 30, 0, -1},       {121, 9, 31, 2, 30, 0, 1},
      {121, 9, 31, 2, 30, 0, 0},     {69, 11, 31, 23, 59, 59, 0},      {70, 0, 1, 0, 59, 59, 0},
      {1000, 0, 1, 0, 0, 0, 0},      {-1000, 0, 1, 0, 0, 0, 0},        {138, 0, 19, 4, 14, 7, 0},
      {121, 1000000, 1, 0, 0, 0, 0}, {121, 0, 1, 2147483647, 0, 0, 0},
  };
  for (const Fields &c : cases) {
    std::tm fields{};
    fields.tm_year = c.year;
    fields.tm_mon = c.month;
    fields.tm_mday = c.day;
    fields.tm_hour = c.hour;
    fields.tm_min = c.minute;
    fields.tm_sec = c.second;
    fields.tm_isdst = c.dst;
    int64_t expected = -7;
    int64_t got = -7;
    const bool expected_ok = platform::make_local_time(fields, &expected);
    EXPECT_EQ(cache.to_seconds(fields, &got), expected_ok) << fields_text(fields);
    EXPECT_EQ(got, expected) << fields_text(fields);
  }
}

}  // namespace
}  // namespace sondex
