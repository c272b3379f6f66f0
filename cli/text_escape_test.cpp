/*
 * Checks utf8_text and terminal_text against a table of inputs and their expected outputs, and
 * checks that write_json output parses back with invalid bytes escaped and a final line feed.
 */
#include "text_escape.h"

#include <gtest/gtest.h>

#include <sstream>

namespace quorvel_cli {
namespace {

struct EscapeCase {
  std::string text;
  std::string utf8;      // utf8_text
  std::string terminal;  // terminal_text
};

TEST(TextEscapeTest, InvalidBytesAndControlCharactersBecomePercentHexAndEverythingElseStays) {
  // Control characters differ only in the terminal column: the line feed, tab, ESC, DEL and the C1
  // byte pair all stay in utf8_text.
  const EscapeCase cases[] = {
      {"http://example.com/a?b=%20&c", "http://example.com/a?b=%20&c", "http://example.com/a?b=%20&c"},
      {"http://\xC3\xA9t\xC3\xA9.fr/\xE2\x82\xAC/\xF0\x9F\x98\x80",
       "http://\xC3\xA9t\xC3\xA9.fr/\xE2\x82\xAC/\xF0\x9F\x98\x80",
       "http://\xC3\xA9t\xC3\xA9.fr/\xE2\x82\xAC/\xF0\x9F\x98\x80"},
      {"a\xFF"
       "b",
       "a%FFb", "a%FFb"},  // a byte UTF-8 never uses
      {"a\x80"
       "b",
       "a%80b", "a%80b"},         // a stray continuation byte
      {"a\xC3", "a%C3", "a%C3"},  // cut at the end
      {"a\xE2\x82"
       "b",
       "a%E2%82b", "a%E2%82b"},                              // cut in the middle
      {"\xC0\xAF", "%C0%AF", "%C0%AF"},                      // overlong '/'
      {"\xE0\x80\xAF", "%E0%80%AF", "%E0%80%AF"},            // overlong three-byte form
      {"\xED\xA0\x80", "%ED%A0%80", "%ED%A0%80"},            // a surrogate
      {"\xF4\x90\x80\x80", "%F4%90%80%80", "%F4%90%80%80"},  // beyond U+10FFFF
      {"a\nb\rc\td\x1B[2Je\x7F", "a\nb\rc\td\x1B[2Je\x7F", "a%0Ab%0Dc%09d%1B[2Je%7F"},
      {"\xC2\x9B"
       "31m\xC2\xA0",
       "\xC2\x9B"
       "31m\xC2\xA0",
       "%C2%9B31m\xC2\xA0"},  // C1 CSI; NBSP stays
      {std::string("a\0b", 3), std::string("a\0b", 3), "a%00b"},
      {"", "", ""},
  };
  for (const EscapeCase &c : cases) {
    EXPECT_EQ(utf8_text(c.text), c.utf8) << c.text;
    EXPECT_EQ(terminal_text(c.text), c.terminal) << c.text;
  }
}

TEST(TextEscapeTest, WrittenJsonIsValidUtf8WithEveryStringMadeSafe) {
  // The document holds a bad byte next to a quote, backslash and line feed, and a cut sequence
  // inside a nested list, so both kinds of escaping are checked at more than one depth.
  const nlohmann::json document = {{"site", "http://x/\xFF\"\\\n"}, {"list", {"ok", "\xC3"}}, {"n", 3}};
  std::ostringstream out;
  write_json(document, out);
  const nlohmann::json back = nlohmann::json::parse(out.str());
  // Parsing undoes JSON's own escapes, so only the %FF from utf8_text remains.
  EXPECT_EQ(back["site"], "http://x/%FF\"\\\n");
  EXPECT_EQ(back["list"][1], "%C3");
  EXPECT_EQ(back["n"], 3);
  EXPECT_EQ(out.str().back(), '\n');
}

}  // namespace
}  // namespace quorvel_cli
