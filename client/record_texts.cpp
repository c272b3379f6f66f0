#include "client/record_texts.h"

#include <charconv>

namespace client {

const char* const kRecordColumnTitles[kRecordColumnCount] = {
    "", "Ping", "Find Site", "Connect", "Rate (bytes/sec)", "Elasped Time"};

std::string MeasurementText(int32_t value) { return value == -1 ? "NA" : std::to_string(value); }

std::string ElapsedText(int32_t elapsed_ms) {
  if (elapsed_ms == -1) return "NA";
  // std::to_chars ignores the locale, unlike printf; %.15g drops trailing
  // zeros.
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, elapsed_ms * 0.001, std::chars_format::general, 15);
  return std::string(text, result.ptr);
}

}  // namespace client
