#include "site_address.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace platform {
namespace {

constexpr const char *kNone = nullptr;  // the reader gives no answer

std::optional<std::string> text(const char *t) { return t ? std::optional<std::string>(t) : std::nullopt; }

// One text as every caller reads it: the ping and route exports, the ping
// step, and the page probe (host and path), then the address the HTTP
// session requests for that host and path.
TEST(SiteAddress, EveryCallerReadsATextTheSameWay) {
  const struct {
    const char *text;
    const char *host_text;  // ping and route exports
    const char *ping_host;  // ping step
    const char *page_host;  // page probe; kNone: refused (506)
    const char *page_path;
    const char *request;  // what the session asks for; "" refused
  } cases[] = {
      {"127.0.0.1", "127.0.0.1", "127.0.0.1", "127.0.0.1", "", "http://127.0.0.1/"},
      {"http://Example.COM", "Example.COM", "Example.COM", "Example.COM", "", "http://Example.COM/"},
      {"HTTP://Host.Test/Index.HTML", "Host.Test/Index.HTML", "Host.Test", "Host.Test", "/Index.HTML",
       "http://Host.Test/Index.HTML"},
      {"hTtP://h.test", "h.test", "h.test", "h.test", "", "http://h.test/"},
      {"Host.Test/A/b?C=d", "Host.Test/A/b?C=d", "Host.Test", "Host.Test", "/A/b?C=d", "http://Host.Test/A/b?C=d"},
      // A port stays part of the host text, which the session refuses.
      {"http://h.test:8080/x", "h.test:8080/x", "h.test:8080", "h.test:8080", "/x", ""},
      // "/" is cut first; a backslash only when there is no "/".
      {"h.test\\x/y", "h.test\\x/y", "h.test\\x", "h.test\\x", "/y", ""},
      {"h.test/a\\b", "h.test/a\\b", "h.test", "h.test", "/a\\b", "http://h.test/a%5Cb"},
      {"h.test\\a", "h.test\\a", "h.test", "h.test\\a", "", ""},
      // The scheme's seven characters are dropped whatever they hold.
      {"https://127.0.0.1/", "/127.0.0.1/", "", kNone, kNone, kNone},
      {"http", "", "", kNone, kNone, kNone},
      {"http:/", "", "", kNone, kNone, kNone},
      {"http://", "", "", "", "", ""},
      {"", "", "", "", "", ""},
      // "http" anywhere else refuses the text for every caller.
      {"www.http.org", kNone, kNone, kNone, kNone, kNone},
      {"127.0.0.1/http/page", kNone, kNone, kNone, kNone, kNone},
      {"x.HTTP", kNone, kNone, kNone, kNone, kNone},
      {" http://host", kNone, kNone, kNone, kNone, kNone},
      {"qvagent@localhost/", "qvagent@localhost/", "qvagent@localhost", "qvagent@localhost", "/", ""},
      {"local host", "local host", "local host", "local host", "", ""},
      {"h.test/a b/\"c\"?x=1 2", "h.test/a b/\"c\"?x=1 2", "h.test", "h.test", "/a b/\"c\"?x=1 2",
       "http://h.test/a%20b/%22c%22?x=1%202"},
      {"h.test/kept/%41/../x?y", "h.test/kept/%41/../x?y", "h.test", "h.test", "/kept/%41/../x?y",
       "http://h.test/kept/%41/../x?y"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(host_text_of(c.text), text(c.host_text));
    EXPECT_EQ(ping_host_of(c.text), text(c.ping_host));
    const std::optional<PageAddress> page = page_address_of(c.text);
    ASSERT_EQ(page.has_value(), c.page_host != kNone);
    if (!page) continue;
    EXPECT_EQ(page->host, c.page_host);
    EXPECT_EQ(page->path, c.page_path);
    EXPECT_EQ(request_url(page->host, page->path), c.request);
  }
}

TEST(SiteAddress, SplitUrlNeedsTheSeparatorAtPositionFour) {
  const struct {
    const char *text;
    std::optional<PageAddress> parts;
  } cases[] = {
      {"http://a/b/c", PageAddress{"a", "/b/c"}},
      {"abcd://a", PageAddress{"a", ""}},
      {"http://", PageAddress{"", ""}},
      {"https://a/", std::nullopt},
      {"http:/a/b", std::nullopt},
      {"http:", std::nullopt},
      {"", std::nullopt},
      {"ftp://a/", std::nullopt},
  };
  for (const auto &c : cases) EXPECT_EQ(split_url(c.text), c.parts) << c.text;
}

TEST(SiteAddress, RequestNeedsAPathFromTheRoot) {
  EXPECT_EQ(request_url("localhost", "index.html"), "");
  EXPECT_EQ(request_url("localhost", "?q"), "");
  EXPECT_EQ(request_url("localhost", "/?q"), "http://localhost/?q");
  EXPECT_EQ(request_url("localhost", std::string("/a\x01\x7f\xff", 5)), "http://localhost/a%01%7F%FF");
}

}  // namespace
}  // namespace platform
