// LocalTimeCache: the conversions between time stamps and local time of the
// data file and the export, for millions of records per call.
//
// The C library converts one time at a time, looking the zone up anew each
// time. The records of a file come in runs of nearby times, so this keeps,
// per UTC day, the offset and daylight-saving flag that hold for the whole
// day and does the calendar arithmetic itself. Days in which the offset
// changes, and fields that are out of their ranges, go to the C library
// (platform::local_time, platform::make_local_time), so every result is the
// one the C library gives; so do zones that count leap seconds. It assumes,
// as every zone's rules do, that an offset does not change and change back
// within one day.
//
// A cache reads the zone (TZ) as it stands when a day is first asked for:
// make one per call, not one that outlives a change of zone. Not
// thread-safe: one cache belongs to one call.
#ifndef SONDEX_STORE_LOCAL_TIME_H_
#define SONDEX_STORE_LOCAL_TIME_H_

#include <array>
#include <cstdint>
#include <ctime>
#include <limits>

namespace sondex {

class LocalTimeCache {
 public:
  LocalTimeCache() = default;
  LocalTimeCache(const LocalTimeCache &) = delete;
  LocalTimeCache &operator=(const LocalTimeCache &) = delete;

  // As platform::local_time: the local broken-down time of `seconds`; false
  // when it cannot be converted. Sets the standard fields and tm_gmtoff;
  // tm_zone only when the C library made the conversion.
  bool to_fields(int64_t seconds, std::tm *out);
  // The local date and time of `seconds` as seconds since 1970-01-01 00:00
  // local time (so its day and time of day are the local ones); false for a
  // time that only the C library converts, which to_fields then does.
  bool to_wall_seconds(int64_t seconds, int64_t *wall);
  // As platform::make_local_time: the seconds since 1970 that the local
  // time `fields` stands for (tm_wday and tm_yday are not read); false when
  // there are none.
  bool to_seconds(const std::tm &fields, int64_t *seconds);

 private:
  static constexpr int64_t kNoDay = std::numeric_limits<int64_t>::min();
  static constexpr size_t kDays = 512;  // a power of two

  // What holds for one UTC day: `uniform` when the offset and flag of its
  // first and last second agree, taken to hold for the whole day.
  struct Day {
    int64_t day = kNoDay;
    int32_t offset = 0;
    int32_t is_dst = 0;
    bool uniform = false;
  };

  // The calendar fields of one local day (days since 1970-01-01), kept
  // because records come in runs within a day.
  struct Date {
    int64_t day = kNoDay;
    std::tm fields{};
  };

  // The entry of UTC day `day`, filled on first use.
  const Day &day_of(int64_t day);

  std::array<Day, kDays> days_;
  Date date_;
};

}  // namespace sondex

#endif  // SONDEX_STORE_LOCAL_TIME_H_
