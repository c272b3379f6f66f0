// Text from sites, servers, files and the command line made safe for where
// quorvel-cli writes it.
//
// Site addresses are byte strings the engine stores as given, and names come
// from name servers: neither is promised to be valid UTF-8 or free of control
// characters. Prometheus drops a whole scrape over one invalid label value,
// the JSON writer refuses invalid UTF-8, and a control character written to
// a terminal can move the cursor, rewrite earlier lines or retitle the window.
// Every byte that does not fit is written as %XX (its value in upper-case
// hexadecimal); all other bytes are kept as they are, so an address that is
// already valid reads the same everywhere.
#ifndef QUORVEL_CLI_TEXT_ESCAPE_H_
#define QUORVEL_CLI_TEXT_ESCAPE_H_

#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <string_view>

namespace quorvel_cli {

// The text with each byte that is not part of a well-formed UTF-8 sequence
// (stray continuation bytes, overlong forms, surrogates, values beyond
// U+10FFFF, cut sequences) written as %XX.
std::string utf8_text(std::string_view text);

// utf8_text, and besides every control character (U+0000 to U+001F, U+007F
// and U+0080 to U+009F) written as %XX of its bytes: text that may be shown
// on a terminal.
std::string terminal_text(std::string_view text);

// Writes the document with `indent` blanks an indent (-1: on one line) and
// a line end, every string in it first made valid UTF-8 (utf8_text); JSON's
// own escapes take care of quotes, backslashes and control characters.
void write_json(nlohmann::json document, std::ostream &out, int indent = 2);

}  // namespace quorvel_cli

#endif  // QUORVEL_CLI_TEXT_ESCAPE_H_
