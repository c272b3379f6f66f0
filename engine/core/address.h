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

// True when `address` is a text the engine accepts as a site address. Reads
// at most kAddressBufferSize bytes of it.
inline bool acceptable_address(const char *address) {
  return address != nullptr && strnlen(address, kAddressBufferSize) <= kMaxAddressLength;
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
