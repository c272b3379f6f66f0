/*
 * Turns host and address texts into addresses and names for the diagnostics' lookups.
 * read_address_text splits a text into four octets with read_octet and never fails. lookup_name
 * first tries an IPv6 reading, falls back to read_address_text, then reverse-resolves through
 * official_name. lookup_address resolves forward in the preferred family, and each failed lookup
 * yields kNotIdentified.
 */
#include "diag/name_lookup.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "diag/pinger.h"
#include "net.h"

namespace sondex {
namespace {

bool is_blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The low 8 bits of the number that atoi would read from `part`: leading
// blanks, an optional sign, then digits up to the first other character.
uint8_t read_octet(const std::string &part) {
  size_t i = 0;
  while (i < part.size() && is_blank(part[i])) ++i;
  bool negative = false;
  if (i < part.size() && (part[i] == '+' || part[i] == '-')) negative = part[i++] == '-';
  unsigned value = 0;  // kept modulo 256, which is all an octet keeps
  // Masking after every digit keeps the value below 256 however many digits follow. For example
  // "300" goes 3, then 30, then 300 & 255 = 44.
  for (; i < part.size() && part[i] >= '0' && part[i] <= '9'; ++i) value = (value * 10 + (part[i] - '0')) & 0xff;
  // A sign is applied modulo 256. "-1" gives 255, and "-0" gives 256, which the cast turns into 0.
  return static_cast<uint8_t>(negative ? 256 - value : value);
}

}  // namespace

uint32_t read_address_text(const std::string &text) {
  uint8_t octets[4];
  std::string rest = text;
  for (int part = 0; part < 3; ++part) {
    const size_t stop = rest.find('.');
    if (stop == std::string::npos) {
      // With no full stop left, this part is 0 and rest stays whole. "10.1" therefore reads 10, 0,
      // 0, and then 1 from "1".
      octets[part] = 0;
    } else {
      octets[part] = read_octet(rest.substr(0, stop));
      rest.erase(0, stop + 1);
    }
  }
  octets[3] = read_octet(rest);
  uint32_t address;
  // Copying the bytes puts octet 0 first in memory, so the result is in network byte order on any
  // host.
  std::memcpy(&address, octets, sizeof address);
  return address;
}

std::string official_name(const platform::IpAddress &address) {
  std::string name;
  return platform::reverse_lookup(address, &name) ? name : kNotIdentified;
}

std::string lookup_address(const char *name) {
  platform::IpAddress address;
  return platform::resolve_host(name, preferred_family(), &address, platform::LookupHalt())
             ? platform::address_text(address)
             : kNotIdentified;
}

std::string lookup_name(const char *text) {
  const std::string read = text == nullptr ? "" : text;
  platform::IpAddress address;
  if (!platform::read_ipv6_text(read, &address)) {
    const uint32_t ipv4 = read_address_text(read);
    std::memcpy(address.bytes, &ipv4, sizeof ipv4);
  }
  return official_name(address);
}

}  // namespace sondex
