// A stored probe's texts as the monitoring page shows them, and as
// quorvel-cli's `show` prints them.
//
// Thread safety: plain functions over their arguments.
#ifndef QUORVEL_CLIENT_RECORD_TEXTS_H_
#define QUORVEL_CLIENT_RECORD_TEXTS_H_

#include <cstdint>
#include <string>

namespace client {

// The columns of a site's records: time text, ping, find site, connect,
// rate, elapsed time.
constexpr int kRecordColumnCount = 6;
extern const char* const kRecordColumnTitles[kRecordColumnCount];

// A measurement as a decimal integer; -1 reads "NA".
std::string MeasurementText(int32_t value);
// The elapsed milliseconds, read as signed, as seconds in the shortest
// general decimal form of up to 15 significant digits ("1.5", "2", "0"),
// with "." whatever the locale; -1 reads "NA".
std::string ElapsedText(int32_t elapsed_ms);

}  // namespace client

#endif  // QUORVEL_CLIENT_RECORD_TEXTS_H_
