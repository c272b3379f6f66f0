/*
 * Reads site addresses by finding "http" in any letter case and dropping a fixed seven-character
 * scheme, then cutting host and path for the ping step and page probe. request_url checks the host
 * alone through libcurl's URL parser and builds the request address with a percent-encoded path.
 */
#include "site_address.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>

namespace platform {
namespace {

constexpr std::string_view kHttpPrefix = "http://";
constexpr size_t kSchemeLength = kHttpPrefix.size();  // 7, dropped whatever it holds
constexpr size_t kSeparatorAt = 4;                    // "://" right after "http"

// Where "http" first stands in `text`, in any letter case; npos when nowhere.
size_t find_http(std::string_view text) {
  // A lowered copy is searched so the text handed back keeps its letter case; positions match
  // because tolower maps each byte to one byte.
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower.find("http");
}

std::string encode_request_path(const std::string &path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : path) {
    const auto b = static_cast<unsigned char>(c);
    // Bytes up to space, DEL and above, and the nine listed characters become %XX: a space gives
    // %20 and 0xFF gives %FF, while "%" stays as written.
    const bool unsafe = b <= 0x20 || b >= 0x7f || std::string_view("\"<>\\^`{|}").find(c) != std::string_view::npos;
    if (unsafe) {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 0xf];
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::optional<std::string> host_text_of(std::string_view text) {
  const size_t found = find_http(text);
  if (found == std::string_view::npos) return std::string(text);
  if (found != 0) return std::nullopt;
  return std::string(text.size() > kSchemeLength ? text.substr(kSchemeLength) : std::string_view());
}

std::optional<std::string> ping_host_of(std::string_view address) {
  std::optional<std::string> host = host_text_of(address);
  if (host) {
    const size_t slash = host->find('/');
    // With neither a slash nor a backslash, find returns npos and min keeps the whole host text.
    host->resize(std::min(host->size(), slash != std::string::npos ? slash : host->find('\\')));
  }
  return host;
}

std::optional<PageAddress> split_url(std::string_view text) {
  if (text.size() < kSchemeLength || text.substr(kSeparatorAt, 3) != "://") return std::nullopt;
  const std::string_view rest = text.substr(kSchemeLength);
  const size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return PageAddress{std::string(rest), ""};
  return PageAddress{std::string(rest.substr(0, slash)), std::string(rest.substr(slash))};
}

std::optional<PageAddress> page_address_of(std::string_view address) {
  const size_t found = find_http(address);
  if (found == std::string_view::npos) return split_url(std::string(kHttpPrefix) + std::string(address));
  if (found != 0) return std::nullopt;
  return split_url(address);
}

std::string request_url(const std::string &host, const std::string &path) {
  if (!path.empty() && path.front() != '/') return "";
  CURLU *url = curl_url();
  if (url == nullptr) return "";
  // Only the host goes to libcurl, so ":", "@" or "/" in it is refused rather than read as a port,
  // credentials or a path.
  const bool host_ok = curl_url_set(url, CURLUPART_HOST, host.c_str(), 0) == CURLUE_OK;
  curl_url_cleanup(url);
  if (!host_ok) return "";
  return std::string(kHttpPrefix) + host + (path.empty() ? std::string("/") : encode_request_path(path));
}

}  // namespace platform
