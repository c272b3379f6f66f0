/*
 * Rewrites text so that bytes outside well-formed UTF-8, and optionally control characters, appear
 * as %XX, while all other bytes are copied unchanged. escaped walks the text one sequence at a
 * time using sequence_length. utf8_text and terminal_text differ only in whether control
 * characters are escaped, and write_json applies utf8_text to every string in a JSON value before
 * dumping it.
 */
#include "text_escape.h"

#include <cstdint>

namespace quorvel_cli {
namespace {

bool continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The length of the well-formed UTF-8 sequence at the start of `text`, 0 when
// none starts there. The second byte's range excludes overlong forms,
// surrogates and values beyond U+10FFFF.
size_t sequence_length(std::string_view text) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  // Leads C0 and C1 could only start overlong two-byte forms, so two-byte leads begin at C2.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // After E0 the second byte must be at least A0 to rule out overlong forms; after ED it must be
    // at most 9F to rule out surrogates.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    // After F0 the second byte must be at least 90 to rule out overlong forms; after F4 it must be
    // at most 8F to stay within U+10FFFF.
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // The size is checked first so that byte(1) stays in range; a cut sequence returns 0.
  if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
  for (size_t i = 2; i < length; ++i) {
    if (!continuation(byte(i))) return 0;
  }
  return length;
}

void append_escaped(std::string &out, std::string_view bytes) {
  constexpr char kHex[] = "0123456789ABCDEF";
  for (const char c : bytes) {
    const auto value = static_cast<unsigned char>(c);
    out += '%';
    out += kHex[value >> 4];
    out += kHex[value & 0x0F];
  }
}

// Control characters: C0, DEL, and C1 (U+0080 to U+009F, encoded C2 80 to
// C2 9F).
bool control(std::string_view sequence) {
  const auto lead = static_cast<unsigned char>(sequence[0]);
  if (sequence.size() == 1) return lead < 0x20 || lead == 0x7F;
  return sequence.size() == 2 && lead == 0xC2 && static_cast<unsigned char>(sequence[1]) < 0xA0;
}

std::string escaped(std::string_view text, bool controls_too) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const size_t length = sequence_length(text);
    // A bad start consumes one byte, so the next byte is tried as a fresh start: for E2 82 'b', E2
    // fails on 'b', 82 is no lead, and both are escaped before 'b' is kept.
    const std::string_view sequence = text.substr(0, length == 0 ? 1 : length);
    if (length == 0 || (controls_too && control(sequence))) {
      append_escaped(out, sequence);
    } else {
      out.append(sequence);
    }
    text.remove_prefix(sequence.size());
  }
  return out;
}

void make_utf8(nlohmann::json &value) {
  if (value.is_string()) {
    value = utf8_text(value.get_ref<const std::string &>());
  } else if (value.is_structured()) {
    // The recursion reaches strings nested in arrays and objects; object keys are left as they
    // are.
    for (nlohmann::json &item : value) make_utf8(item);
  }
}

}  // namespace

std::string utf8_text(std::string_view text) { return escaped(text, false); }

std::string terminal_text(std::string_view text) { return escaped(text, true); }

void write_json(nlohmann::json document, std::ostream &out, int indent) {
  // The document is taken by value, so the caller's copy is not changed.
  make_utf8(document);
  out << document.dump(indent) << '\n';
}

}  // namespace quorvel_cli
