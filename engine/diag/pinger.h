// CPinger: ICMP echoes through the ICMP echo service, which is loaded by file
// name at run time, and the trace route built on them.
//
// The service is the file "libsondex-icmp.so", found beside libsondex.so
// through its run path, or the file named by SONDEX_ICMP_SERVICE, read anew at
// every load_icmp (tests load fake services that script a network this way).
//
// Ownership and threads: a CPinger owns the loaded service and its hop table
// and is used by one thread at a time. The process-wide one serves the route
// exports on the caller's thread; every web-site probe makes its own:
//
//   CPinger pinger;
//   pinger.load_icmp(status);
//   EchoPair pair;
//   if (status.is_ok()) pinger.echo_host(host, &pair, status);
//   // on success pair.round_trip_ms is the ping time, -1 when unanswered
#ifndef SONDEX_DIAG_PINGER_H_
#define SONDEX_DIAG_PINGER_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/status.h"
#include "net.h"

namespace sondex {

// The result of one echo request, and one entry of the hop table.
struct HopRecord {
  std::string host_name;        // "unknown" from an echo; describe_hop names it
  std::string address_text;     // dotted decimal or IPv6 text of the replier; empty without a reply
  int32_t round_trip_ms = 0;    // -1 without a reply
  uint32_t address = 0;         // IPv4 replier, network byte order; 0 without a reply or over IPv6
  platform::IpAddress replier;  // the replier of either family; all zero without a reply
};

// Hops and round-trip milliseconds: what echo_host and trace_route give.
struct EchoPair {
  int32_t hops = 0;
  int32_t round_trip_ms = 0;
};

inline constexpr char kIcmpServiceFile[] = "libsondex-icmp.so";
inline constexpr char kIcmpServiceVariable[] = "SONDEX_ICMP_SERVICE";

// The address family that pings, routes, forward lookups and the page
// probes' ping steps use: by default (`any`) a host's IPv4 address, or its
// IPv6 address when it has none; `ipv4` or `ipv6` forces one. Process-wide;
// read and set from any thread.
platform::AddressFamily preferred_family();
void set_preferred_family(platform::AddressFamily family);

// Reads a host text of ping and trace route (platform::host_text_of); a text
// with "http" anywhere but at its start gives 506 "CMonitor"
// "probe.crack_URL" and false.
bool crack_host(const std::string &text, std::string *host, CStatus &status);

// A loaded ICMP echo service with its entry points, looked up when it was
// loaded (a missing one is null). A service without the IPv6 ones serves
// IPv4 alone; an IPv6 request through it fails as an open would (604). The file is unloaded when the last holder
// lets go.
struct IcmpService;
using IcmpServiceRef = std::shared_ptr<const IcmpService>;

class CPinger {
 public:
  static constexpr int32_t kHopTableSize = 512;
  static constexpr int kMaxSends = 11;
  static constexpr uint32_t kTimeoutMs = 5000;

  CPinger();
  CPinger(const CPinger &) = delete;
  CPinger &operator=(const CPinger &) = delete;

  // Loads the service anew, replacing (and releasing) any earlier one; 601
  // when it cannot be loaded.
  void load_icmp(CStatus &status) { use_icmp(load_icmp_service(), status); }
  // Uses `service`, loaded earlier and perhaps on another thread, as if it
  // had just been loaded; 601 when it is null. Needs no call of the dynamic
  // loader, so a thread that must never wait for the loader's lock (the
  // monitoring worker, which an unload waits for) can ping.
  void use_icmp(IcmpServiceRef service, CStatus &status);
  // Loads the service file and looks up its entry points; null when the
  // file cannot be loaded.
  static IcmpServiceRef load_icmp_service();

  // Asked between the sends of an unanswered request; true ends the request
  // as unanswered. The web-site probe's pinger asks whether its series is
  // being halted, so a halt does not wait out eleven 5-second sends.
  void set_halt_check(std::function<bool()> check) { halt_check_ = std::move(check); }

  // An open service handle of the destination's family.
  struct Target {
    intptr_t handle = -1;
    platform::IpAddress destination;
  };

  // One echo request of 64 bytes 0xAA with `ttl` (the hop limit over IPv6)
  // on an open service handle, sent up to 11 times until answered. An
  // unanswered request is no failure: round_trip_ms -1. 603 when the service
  // lacks icmp_send_echo.
  HopRecord echo(const Target &target, uint8_t ttl, CStatus &status);

  // One echo with TTL 255 to `host` (a name, or an address text, an IPv6 one
  // also in square brackets), over the family that preferred_family() picks:
  // *pair := (0, its round-trip time) when the status stays success. 603,
  // 602 or 604 when no handle can be opened.
  // With a halt check, the name lookup gives up (602) once it says so.
  void echo_host(const std::string &host, EchoPair *pair, CStatus &status);

  // Walks the route to `host`: an echo with TTL 255 first, then TTL 2, 3, ...
  // into the hop table until a hop answers from the address that answered
  // the first echo (or, when none did, until a hop is silent), TTL 255 at the
  // latest. *pair := (TTL of the last probe, time of the first echo).
  // `resolve_names` (0 or 1) decides how describe_hop names hops.
  void trace_route(const std::string &host, EchoPair *pair, CStatus &status, int32_t resolve_names);

  // A copy of hop `index` (entry 0 for an index outside the table), named by
  // a reverse lookup made now ("Not Identified" when it fails) when the last
  // walk asked for names, else "Not Resolved".
  HopRecord describe_hop(int32_t index) const;

  // The address the last ping or walk resolved its host to; all zero (IPv4)
  // before one or when the name did not resolve.
  const platform::IpAddress &destination() const { return destination_; }

 private:
  // Opens a service handle for `host`; false (with the status set) when not.
  bool open_handle(const std::string &host, Target *target, CStatus &status);
  void close_handle(const Target &target);

  IcmpServiceRef service_;
  platform::IpAddress destination_;
  std::vector<HopRecord> hops_;
  int32_t resolve_names_ = 0;
  std::function<bool()> halt_check_;
};

// The process-wide CPinger of the route exports, built at library load.
CPinger &process_pinger();

}  // namespace sondex

#endif  // SONDEX_DIAG_PINGER_H_
