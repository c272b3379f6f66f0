// Sockets start-up and the IPv4 name resolver.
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

// The first IPv4 address of `name`, network byte order (first octet in the
// lowest-addressed byte). False when the name does not resolve or the
// sockets are not started.
bool resolve_ipv4(const char *name, uint32_t *address);
// The same, giving up (false) once `halted` returns true, which it is asked
// about every 100 ms while the lookup runs; an empty function never halts. A
// lookup given up on finishes in the C library's own lookup thread, so no
// caller ever waits for a name server that does not answer.
using LookupHalt = std::function<bool()>;
bool resolve_ipv4(const char *name, uint32_t *address, const LookupHalt &halted);
// The official name registered for `address` (network byte order). False when
// there is none or the sockets are not started.
bool reverse_lookup_ipv4(uint32_t address, std::string *name);

}  // namespace platform

#endif  // QUORVEL_PLATFORM_NET_H_
