// Site addresses at the library boundary.
//
// Callers' buffers for addresses and host names hold 1024 bytes, so the
// engine accepts addresses of at most 1023 bytes and never writes more than
// 1024 bytes into such a buffer.
#ifndef SONDEX_CORE_ADDRESS_H_
#define SONDEX_CORE_ADDRESS_H_

#include <cstddef>
#include <cstring>
#include <string_view>

#include "core/status.h"

namespace sondex {

// Callers' buffers for site addresses, host names and lookup results.
inline constexpr size_t kAddressBufferSize = 1024;
inline constexpr size_t kMaxAddressLength = kAddressBufferSize - 1;

// True when `text` holds a control character: C0 (1 to 31), DEL, or C1
// (U+0080 to U+009F) in its UTF-8 form. A terminal acts on these instead of
// showing them, so an address holding one could rewrite what a user sees.
inline bool holds_control_character(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7f) return true;
    if (byte == 0xc2 && i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xe0) == 0x80) return true;
  }
  return false;
}

// True when `address` is a text the engine accepts as a new site address:
// at most kMaxAddressLength bytes (at most kAddressBufferSize bytes of it
// are read) and no control character. Sites loaded from a data file are not
// checked, so files that already hold such an address still open.
inline bool acceptable_address(const char *address) {
  if (address == nullptr) return false;
  const size_t length = strnlen(address, kAddressBufferSize);
  return length <= kMaxAddressLength && !holds_control_character(std::string_view(address, length));
}

// Copies `text` and a terminating zero into a caller's buffer of `size`
// bytes (at least 1), cutting a longer text short rather than writing past the
// buffer. A null buffer receives nothing.
inline void copy_to_buffer(std::string_view text, char *buffer, size_t size) {
  if (buffer == nullptr) return;
  const size_t length = text.size() < size - 1 ? text.size() : size - 1;
  std::memcpy(buffer, text.data(), length);
  buffer[length] = '\0';
}

// The same into a caller's 1024-byte address buffer: at most 1023 bytes of
// the text.
inline void copy_to_address_buffer(std::string_view text, char *buffer) {
  copy_to_buffer(text, buffer, kAddressBufferSize);
}

// A site address or host text that is not of an accepted form.
inline void set_bad_address(CStatus &status) { status.set(kBadAddress, "CMonitor", "probe.crack_URL"); }

}  // namespace sondex

#endif  // SONDEX_CORE_ADDRESS_H_
