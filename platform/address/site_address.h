// The one reader of site addresses: how the ping step, the page probe, the
// ping and route exports and the HTTP session take an address apart.
//
// "http" is looked for in any letter case. At the start of a text it is taken
// as the scheme "http://" and the first seven characters are dropped,
// whatever they are (so "https://host" leaves "/host" for a ping, and the
// page probe refuses it because its "://" does not follow "http"). Anywhere
// else it makes the text unusable: the readers then give no answer, and the
// engine reports 506. Letter case is kept everywhere.
//
// Plain functions of their arguments; safe on any thread.
#ifndef QUORVEL_PLATFORM_ADDRESS_SITE_ADDRESS_H_
#define QUORVEL_PLATFORM_ADDRESS_SITE_ADDRESS_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The host text of a ping or a route export: the text without a leading
// "http" scheme (empty when the text is shorter than the scheme), or the whole
// text when it has no "http".
std::optional<std::string> host_text_of(std::string_view text);

// The host the page probe's ping step echoes: host_text_of, cut before its
// first "/", or before its first backslash when it has no "/".
std::optional<std::string> ping_host_of(std::string_view address);

struct PageAddress {
  std::string host;
  std::string path;  // empty, or from the first "/" after the host on
  friend bool operator==(const PageAddress &, const PageAddress &) = default;
};

// Splits a text of the form scheme "://" host path: the host is what follows
// the first seven characters up to the first "/", the path the rest. No
// answer when "://" does not stand at position 4.
std::optional<PageAddress> split_url(std::string_view text);

// The page the page probe requests: an address without "http" is read as
// "http://" followed by it, then split_url.
std::optional<PageAddress> page_address_of(std::string_view address);

// The http address of a request for `path` on port 80 of `host`, or "" when
// `host` is not a host name or dotted address alone (a ":port", "user@", "/"
// or a blank in it, for one) or `path` is neither empty nor begins with "/".
// Checking the host on its own keeps a crafted host text from turning into
// credentials, a port or a path. An empty path asks for "/"; bytes that
// cannot stand in a request line (controls, blanks, non-ASCII and the
// characters RFC 3986 never allows) are percent-encoded, everything else,
// "%" included, is kept as written.
std::string request_url(const std::string &host, const std::string &path);

}  // namespace platform

#endif  // QUORVEL_PLATFORM_ADDRESS_SITE_ADDRESS_H_
