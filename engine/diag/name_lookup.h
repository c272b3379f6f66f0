// Forward and reverse name lookups (IPv4 and IPv6) of the diagnostics, on the platform's
// thread-safe resolver; every failure reads "Not Identified". Safe to call
// from any thread.
#ifndef SONDEX_DIAG_NAME_LOOKUP_H_
#define SONDEX_DIAG_NAME_LOOKUP_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "net.h"

namespace sondex {

inline constexpr char kNotIdentified[] = "Not Identified";

// Reads an address text leniently: four parts split at full stops from the
// left (a split without a full stop gives an empty part and leaves the rest
// whole, so the fourth part may hold more stops), each read as a decimal
// number the way atoi reads it, keeping its low 8 bits. Every text gives an
// address: "" is 0.0.0.0, " 10.0.0.1" is 10.0.0.1, "10.1" is 10.0.0.1.
uint32_t read_address_text(const std::string &text);

// The official name of `address`, from the reverse lookup of its family, or
// "Not Identified".
std::string official_name(const platform::IpAddress &address);

// The text of dll_ip_address_of: the first address of `name` of the
// preferred family (preferred_family(): by default its first IPv4 address in
// dotted decimal, or its first IPv6 address when it has none), or "Not
// Identified".
std::string lookup_address(const char *name);
// The text of dll_domain_name_of: the official name of the IPv6 address that
// `text` is (also in square brackets), else of the address that
// read_address_text reads from it; "Not Identified" when there is none.
std::string lookup_name(const char *text);

}  // namespace sondex

#endif  // SONDEX_DIAG_NAME_LOOKUP_H_
