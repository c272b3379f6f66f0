// Pieces of the tab-delimited export's record line.
#ifndef SONDEX_STORE_TAB_EXPORT_H_
#define SONDEX_STORE_TAB_EXPORT_H_

#include <cstdint>
#include <string>

namespace sondex {

// Appends `elapsed_ms` as seconds (elapsed_ms * 0.001 in double precision) in
// the general format: at most six significant digits, trailing zeros and
// point dropped, "." as the point whatever the locale, and exponent notation
// below 1e-4 or from 1e6 on with at least three exponent digits
// ("4.29497e+006").
void append_elapsed_seconds(uint32_t elapsed_ms, std::string &out);

}  // namespace sondex

#endif  // SONDEX_STORE_TAB_EXPORT_H_
