/*
 * Converts between UTC seconds and local broken-down time. It keeps, per UTC day, the offset and
 * daylight-saving flag the C library reports, and does the calendar arithmetic itself when a day
 * is uniform. day_of fills a direct-mapped table by converting each day's first and last second.
 * to_fields and to_wall_seconds add the cached offset to the time. to_seconds goes the other way
 * with days_from_civil, and checks the surrounding days before it trusts its result. A day that is
 * not uniform, or a field out of range, goes to platform::local_time or platform::make_local_time.
 */
#include "store/local_time.h"

#include "clock.h"

namespace sondex {
namespace {

constexpr int64_t kSecondsPerDay = 86400;

// Division rounds toward negative infinity, not toward zero as in C++: floor_div(-1, 86400) is -1,
// so floor_mod(-1, 86400) is 86399, the last second of 1969-12-31.
int64_t floor_div(int64_t a, int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }
int64_t floor_mod(int64_t a, int64_t b) { return a - floor_div(a, b) * b; }

// Days since 1970-01-01 of the proleptic Gregorian date; month 1 to 12.
int64_t days_from_civil(int64_t year, int64_t month, int64_t day) {
  // Years are counted from March, so the leap day falls last; January and February belong to the
  // year before.
  year -= month <= 2;
  const int64_t era = floor_div(year, 400);
  const int64_t year_of_era = year - era * 400;
  // The day within the March-based year: March gives (0 + 2) / 5 = 0, and January gives (153 * 10
  // + 2) / 5 = 306.
  const int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  // Each 400-year era holds 146097 days. 1970-01-01 becomes year 1969, era 4, day 306, which sums
  // to 719468, so subtracting that makes it day 0.
  return era * 146097 + day_of_era - 719468;
}

struct Civil {
  int64_t year;
  int month;  // 1 to 12
  int day;
};

Civil civil_from_days(int64_t days) {
  days += 719468;
  const int64_t era = floor_div(days, 146097);
  const int64_t day_of_era = days - era * 146097;
  // The era's leap days are removed before dividing, so day 1460 of the era, the 366th day of its
  // fourth year, still maps to year 3.
  const int64_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const int64_t mp = (5 * day_of_year + 2) / 153;
  const int day = static_cast<int>(day_of_year - (153 * mp + 2) / 5 + 1);
  const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  return {year_of_era + era * 400 + (month <= 2), month, day};
}

bool leap(int64_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int days_in_month(int64_t year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && leap(year) ? 29 : kDays[month - 1];
}

// True when the C library's `fields` of `seconds` are the calendar date and
// time of `seconds` plus the offset, as they are in every zone that does not
// count leap seconds.
bool plain_calendar(int64_t seconds, const std::tm &fields) {
  // Rebuilds the fields by arithmetic from the library's own offset; the comparison fails when
  // they disagree with what the library gave.
  const int64_t wall = seconds + fields.tm_gmtoff;
  const Civil date = civil_from_days(floor_div(wall, kSecondsPerDay));
  const int64_t second_of_day = floor_mod(wall, kSecondsPerDay);
  return date.year - 1900 == fields.tm_year && date.month - 1 == fields.tm_mon && date.day == fields.tm_mday &&
         second_of_day == fields.tm_hour * 3600 + fields.tm_min * 60 + fields.tm_sec;
}

}  // namespace

const LocalTimeCache::Day &LocalTimeCache::day_of(int64_t day) {
  // The slot is picked by the day's low nine bits, and the cast wraps negative days. A collision
  // evicts the older day, so a returned reference is good only until the next day_of call.
  Day &entry = days_[static_cast<size_t>(day) & (kDays - 1)];
  if (entry.day == day) return entry;
  entry.day = day;
  const int64_t start = day * kSecondsPerDay;
  const int64_t end = start + kSecondsPerDay - 1;
  std::tm first{};
  std::tm last{};
  // A day is uniform only when both conversions succeed, offset and flag agree at both ends, and
  // the arithmetic calendar matches the library at both ends.
  entry.uniform = platform::local_time(start, &first) && platform::local_time(end, &last) &&
                  first.tm_gmtoff == last.tm_gmtoff && first.tm_isdst == last.tm_isdst &&
                  plain_calendar(start, first) && plain_calendar(end, last);
  // The offset is stored even when the day is not uniform, because to_seconds uses a guess's
  // offset before it checks uniformity.
  entry.offset = static_cast<int32_t>(first.tm_gmtoff);
  entry.is_dst = first.tm_isdst;
  return entry;
}

bool LocalTimeCache::to_wall_seconds(int64_t seconds, int64_t *wall) {
  const Day &entry = day_of(floor_div(seconds, kSecondsPerDay));
  if (!entry.uniform) return false;
  *wall = seconds + entry.offset;
  return true;
}

bool LocalTimeCache::to_fields(int64_t seconds, std::tm *out) {
  const Day &entry = day_of(floor_div(seconds, kSecondsPerDay));
  if (!entry.uniform) return platform::local_time(seconds, out);
  const int64_t local = seconds + entry.offset;
  const int64_t days = floor_div(local, kSecondsPerDay);
  const int64_t second_of_day = floor_mod(local, kSecondsPerDay);
  // date_ is rebuilt only when the local day changes; it is zeroed first, so the hour, minute and
  // second come only from the lines below.
  if (days != date_.day) {
    const Civil date = civil_from_days(days);
    date_.day = days;
    date_.fields = std::tm{};
    date_.fields.tm_year = static_cast<int>(date.year - 1900);
    date_.fields.tm_mon = date.month - 1;
    date_.fields.tm_mday = date.day;
    // Day 0 gives 4; day -1 gives floor_mod(3, 7) = 3.
    date_.fields.tm_wday = static_cast<int>(floor_mod(days + 4, 7));  // 1970-01-01 was a Thursday
    date_.fields.tm_yday = static_cast<int>(days - days_from_civil(date.year, 1, 1));
  }
  *out = date_.fields;
  out->tm_hour = static_cast<int>(second_of_day / 3600);
  out->tm_min = static_cast<int>(second_of_day / 60 % 60);
  out->tm_sec = static_cast<int>(second_of_day % 60);
  out->tm_isdst = entry.is_dst;
  out->tm_gmtoff = entry.offset;
  return true;
}

bool LocalTimeCache::to_seconds(const std::tm &fields, int64_t *seconds) {
  const int64_t year = int64_t{fields.tm_year} + 1900;
  // Only in-range fields take the fast path; values such as month 12 or hour 24 are left to the C
  // library to carry over.
  const bool in_range = fields.tm_mon >= 0 && fields.tm_mon <= 11 && fields.tm_mday >= 1 &&
                        fields.tm_mday <= days_in_month(year, fields.tm_mon + 1) && fields.tm_hour >= 0 &&
                        fields.tm_hour <= 23 && fields.tm_min >= 0 && fields.tm_min <= 59 && fields.tm_sec >= 0 &&
                        fields.tm_sec <= 59;
  if (in_range) {
    const int64_t local = days_from_civil(year, fields.tm_mon + 1, fields.tm_mday) * kSecondsPerDay +
                          fields.tm_hour * 3600 + fields.tm_min * 60 + fields.tm_sec;
    // Copied rather than referenced, because the loop below calls day_of again and may evict this
    // slot.
    const Day guess = day_of(floor_div(local, kSecondsPerDay));
    const int64_t candidate = local - guess.offset;
    const int64_t day = floor_div(candidate, kSecondsPerDay);
    // The candidate is the only time with these fields when the days within
    // reach of a change of offset (two days, as offsets differ by at most a
    // day) all keep the same offset; the C library then gives it too, unless
    // the flag asks for the other kind of time.
    bool unique = guess.uniform;
    // Any day nearby that is not uniform, or that has another offset or flag, sends the fields to
    // the C library.
    for (int64_t near = day - 2; unique && near <= day + 2; ++near) {
      const Day &entry = day_of(near);
      unique = entry.uniform && entry.offset == guess.offset && entry.is_dst == guess.is_dst;
    }
    // A negative tm_isdst leaves the choice to the zone rules; otherwise whether it is positive
    // must match the day's flag.
    const bool flag_agrees = fields.tm_isdst < 0 || (fields.tm_isdst > 0) == (guess.is_dst > 0);
    if (unique && flag_agrees) {
      // The C library's -1 stands for failure, whatever the time.
      if (candidate == -1) return false;
      *seconds = candidate;
      return true;
    }
  }
  return platform::make_local_time(fields, seconds);
}

}  // namespace sondex
