// Sockets start-up and the name resolver (IPv4 and IPv6).
//
// The start-up is a counted flag: while it is not started, every lookup
// fails, which is what callers see before dll_initialize and after
// dll_finalize. The resolver
// functions are thread-safe (the worker and the user-interface thread look up
// names at the same time).
#ifndef QUORVEL_PLATFORM_NET_H_
#define QUORVEL_PLATFORM_NET_H_

#include <cstdint>
#include <functional>
#include <string>

namespace platform {

// Returns 0 on success and stores the version granted (low byte major, high
// byte minor, both 1 for 1.1); any other value is a start-up failure.
int sockets_startup(uint16_t requested_version, uint16_t *granted_version);
// Undoes one successful start-up; does nothing when none is outstanding.
void sockets_cleanup();
bool sockets_started();

// Tests replace the start-up to provoke its failures; an empty function
// restores the real one.
using StartupHook = std::function<int(uint16_t requested, uint16_t *granted)>;
void set_sockets_startup_hook(StartupHook hook);

// Asked every 100 ms while a lookup runs; true gives the lookup up.
using LookupHalt = std::function<bool()>;

// An IPv4 or IPv6 address. IPv4 addresses keep their four bytes in network
// order at the start of `bytes`; the rest stays zero.
struct IpAddress {
  bool ipv6 = false;
  uint8_t bytes[16] = {};
  // The first four bytes as one network-order word (IPv4 addresses).
  uint32_t ipv4() const;
  friend bool operator==(const IpAddress &, const IpAddress &) = default;
};

// Which addresses a lookup may give: `any` takes the first IPv4 address (an
// IPv4-only lookup, as ever) and, only when the name has none, its first
// IPv6 address.
enum class AddressFamily { any, ipv4, ipv6 };

// The text of `address`: dotted decimal, or the shortest IPv6 text
// ("2001:db8::1").
std::string address_text(const IpAddress &address);
// Reads a numeric IPv6 text ("::1", also bracketed "[::1]"); false for
// anything else, IPv4 texts included.
bool read_ipv6_text(const std::string &text, IpAddress *address);

// The first address of `name` of `family` (see AddressFamily), network byte
// order; an IPv6 text in square brackets is read without them, as in
// "http://[::1]/". False when there is none or the sockets are not started.
// With `halted` (an empty function never halts) the lookup is given up
// (false) once it returns true; a lookup given up on finishes in the C
// library's own lookup thread, so no caller ever waits for a name server
// that does not answer.
bool resolve_host(const char *name, AddressFamily family, IpAddress *address, const LookupHalt &halted);
// The official name registered for `address`, from the reverse lookup of its
// family. False when there is none or the sockets are not started.
bool reverse_lookup(const IpAddress &address, std::string *name);

}  // namespace platform

#endif  // QUORVEL_PLATFORM_NET_H_
