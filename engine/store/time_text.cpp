/*
 * Builds the fixed 24-character time text from a time stamp or from local time already broken
 * down. English names and digits are written byte by byte, so the locale never applies. The stamp
 * overload converts through platform::local_time and falls back to stamp 0 when that fails.
 * time_text returns the characters without the terminating zero.
 */
#include "store/time_text.h"

#include <ctime>

#include "clock.h"

namespace sondex {
namespace {

constexpr char kWeekdays[7][4] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr char kMonths[12][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

char *put_name(char *p, const char (&name)[4]) {
  *p++ = name[0];
  *p++ = name[1];
  *p++ = name[2];
  return p;
}

char *put_two_digits(char *p, int value) {
  *p++ = static_cast<char>('0' + value / 10 % 10);
  *p++ = static_cast<char>('0' + value % 10);
  return p;
}

}  // namespace

void format_time_text(int64_t time_stamp, char out[kTimeTextLength + 1]) {
  std::tm t{};
  if (!platform::local_time(time_stamp, &t)) platform::local_time(0, &t);
  format_time_text(t, out);
}

void format_time_text(const std::tm &t, char out[kTimeTextLength + 1]) {
  const int year = t.tm_year + 1900;
  char *p = out;
  // Both modulo steps keep the index within 0..6 even for a negative field; for example, -1 gives
  // 6.
  p = put_name(p, kWeekdays[(t.tm_wday % 7 + 7) % 7]);
  *p++ = ' ';
  p = put_name(p, kMonths[(t.tm_mon % 12 + 12) % 12]);
  *p++ = ' ';
  p = put_two_digits(p, t.tm_mday);
  *p++ = ' ';
  p = put_two_digits(p, t.tm_hour);
  *p++ = ':';
  p = put_two_digits(p, t.tm_min);
  *p++ = ':';
  p = put_two_digits(p, t.tm_sec);
  *p++ = ' ';
  // The year goes out as two pairs: 1980 gives 19, then put_two_digits keeps 80.
  p = put_two_digits(p, year / 100);
  p = put_two_digits(p, year);
  *p = '\0';
}

std::string time_text(int64_t time_stamp) {
  char text[kTimeTextLength + 1];
  format_time_text(time_stamp, text);
  return std::string(text, kTimeTextLength);
}

}  // namespace sondex
