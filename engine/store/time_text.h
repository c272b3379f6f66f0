// The 24-character time text of a record: "Wed Jan 02 02:03:55 1980", local
// time of this machine, English names and digits whatever the locale.
#ifndef SONDEX_STORE_TIME_TEXT_H_
#define SONDEX_STORE_TIME_TEXT_H_

#include <cstdint>
#include <ctime>
#include <string>

namespace sondex {

inline constexpr size_t kTimeTextLength = 24;

// Writes the 24 characters and a terminating zero into `out` (25 bytes).
void format_time_text(int64_t time_stamp, char out[kTimeTextLength + 1]);
// The same from the local time already broken down.
void format_time_text(const std::tm &local, char out[kTimeTextLength + 1]);
std::string time_text(int64_t time_stamp);

}  // namespace sondex

#endif  // SONDEX_STORE_TIME_TEXT_H_
