// The diagnostic exports: ping, trace route and its hops, name lookups.
#include "core/address.h"
#include "core/status.h"
#include "diag/name_lookup.h"
#include "diag/pinger.h"
#include "diag/route_cursor.h"
#include "sondex.h"

namespace {

// Callers' buffers for a hop's address text hold 128 bytes.
constexpr size_t kHopAddressBuffer = 128;

// The common start of a ping and a route: the host text read, the service
// loaded and the route walked. False when the host text was refused, in which
// case the caller's records stay untouched.
bool walk_route(const char *host_text, int32_t resolve_names, sondex::EchoPair *pair, sondex::CStatus &status) {
  std::string host;
  // A null host text names no host, like an empty one.
  if (!sondex::crack_host(host_text != nullptr ? host_text : "", &host, status)) return false;
  sondex::CPinger &pinger = sondex::process_pinger();
  pinger.load_icmp(status);
  if (status.is_ok()) pinger.trace_route(host, pair, status, resolve_names);
  return true;
}

}  // namespace

extern "C" void dll_ping_host(const char *host, PingResult *result, EngineStatus *out) {
  sondex::call_frame(out, "dll_ping_host", [&](sondex::CStatus &status) {
    sondex::EchoPair pair;
    if (!walk_route(host, 0, &pair, status)) return;
    *result = PingResult{};
    if (status.is_ok()) {
      result->hops = pair.hops;
      result->ping = pair.round_trip_ms;
    }
  });
}

extern "C" void dll_initialize_route_iterator(uint16_t *kind, const char *host, uint16_t resolve_names,
                                              EngineStatus *out) {
  sondex::call_frame(out, "dll_initialize_route_iterator", [&](sondex::CStatus &status) {
    sondex::EchoPair pair;
    if (!walk_route(host, resolve_names != 0 ? 1 : 0, &pair, status)) return;
    if (status.is_ok()) {
      sondex::route_cursor() = sondex::RouteCursor{0, pair.hops};
      *kind = ITERATOR_ROUTE;
    } else {
      *kind = ITERATOR_INVALID;
    }
  });
}

extern "C" void dll_hop_description_of(uint16_t *kind, HopView *hop, EngineStatus *out) {
  sondex::call_frame(out, "dll_hop_description_of", [&](sondex::CStatus &status) {
    if (*kind != ITERATOR_ROUTE) {
      *kind = ITERATOR_INVALID;
      status.set(sondex::kIteratorKind, "dll", "dll_ping_metric_of");
      return;
    }
    const sondex::HopRecord record = sondex::process_pinger().describe_hop(sondex::route_cursor().cursor);
    hop->round_trip_ms = record.round_trip_ms;
    sondex::copy_to_buffer(record.host_name, hop->name, sondex::kAddressBufferSize);
    sondex::copy_to_buffer(record.address_text, hop->address, kHopAddressBuffer);
  });
}

extern "C" void dll_ip_address_of(const char *host_name, char *buffer, EngineStatus *out) {
  sondex::call_frame(out, "dll_ip_address_of", [&](sondex::CStatus &) {
    sondex::copy_to_buffer(sondex::lookup_address(host_name), buffer, sondex::kAddressBufferSize);
  });
}

extern "C" void dll_domain_name_of(const char *address, char *buffer, EngineStatus *out) {
  sondex::call_frame(out, "dll_domain_name_of", [&](sondex::CStatus &) {
    sondex::copy_to_buffer(sondex::lookup_name(address), buffer, sondex::kAddressBufferSize);
  });
}

extern "C" void dll_prefer_address_family(uint16_t family, EngineStatus *out) {
  sondex::call_frame(out, "dll_prefer_address_family", [&](sondex::CStatus &status) {
    switch (family) {
      case 0:
        sondex::set_preferred_family(platform::AddressFamily::any);
        break;
      case 4:
        sondex::set_preferred_family(platform::AddressFamily::ipv4);
        break;
      case 6:
        sondex::set_preferred_family(platform::AddressFamily::ipv6);
        break;
      default:
        status.set(sondex::kBadAddress, "dll", "dll_prefer_address_family");
    }
  });
}
