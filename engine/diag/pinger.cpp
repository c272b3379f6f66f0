#include "diag/pinger.h"

#include <dlfcn.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "core/address.h"
#include "diag/name_lookup.h"
#include "icmp_service.h"
#include "net.h"
#include "site_address.h"

namespace sondex {
namespace {

using OpenFn = intptr_t (*)();
using CloseFn = int (*)(intptr_t);
using SendFn = uint32_t (*)(intptr_t, uint32_t, uint8_t, const void *, uint16_t, uint32_t, icmp_echo_reply *);
using Send6Fn = uint32_t (*)(intptr_t, const uint8_t *, uint8_t, const void *, uint16_t, uint32_t, icmp6_echo_reply *);

constexpr intptr_t kInvalidHandle = -1;
constexpr uint8_t kFirstEchoTtl = 255;
constexpr uint8_t kFirstWalkTtl = 2;
constexpr uint8_t kLastTtl = 255;
// The walk stores TTL 2 to 255 at most, so it never reaches the table's end.
static_assert(kLastTtl - kFirstWalkTtl + 1 <= CPinger::kHopTableSize);

std::atomic<platform::AddressFamily> preferred{platform::AddressFamily::any};

}  // namespace

platform::AddressFamily preferred_family() { return preferred.load(); }
void set_preferred_family(platform::AddressFamily family) { preferred.store(family); }

bool crack_host(const std::string &text, std::string *host, CStatus &status) {
  std::optional<std::string> read = platform::host_text_of(text);
  if (!read) {
    set_bad_address(status);
    return false;
  }
  *host = std::move(*read);
  return true;
}

struct IcmpService {
  void *module = nullptr;
  OpenFn open = nullptr;
  CloseFn close = nullptr;
  SendFn send = nullptr;
  OpenFn open6 = nullptr;
  CloseFn close6 = nullptr;
  Send6Fn send6 = nullptr;

  bool serves_ipv6() const { return open6 != nullptr && close6 != nullptr && send6 != nullptr; }

  ~IcmpService() { dlclose(module); }
};

CPinger::CPinger() : hops_(kHopTableSize) {}

namespace {

// Loads the service file that lies beside the code of this engine. dlopen
// would find it through the library's run path too, but only when the call
// is seen to come from the library; an interposed dlopen (a sanitizer's, a
// profiler's) loses that, so the folder is read from the loaded code itself.
void *load_service_beside_engine() {
  Dl_info info;
  if (dladdr(reinterpret_cast<void *>(&load_service_beside_engine), &info) != 0 && info.dli_fname != nullptr) {
    std::string path(info.dli_fname);
    const size_t slash = path.rfind('/');
    if (slash != std::string::npos) {
      path.replace(slash + 1, std::string::npos, kIcmpServiceFile);
      if (void *loaded = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) return loaded;
    }
  }
  return dlopen(kIcmpServiceFile, RTLD_NOW | RTLD_LOCAL);
}

}  // namespace

IcmpServiceRef CPinger::load_icmp_service() {
  // A program started with a privilege (set-user-ID, or a capability given by
  // hand; the package gives the programs none) ignores the variable: its
  // caller must not choose code to run with that privilege.
  const char *chosen = secure_getenv(kIcmpServiceVariable);
  void *loaded =
      chosen != nullptr && chosen[0] != '\0' ? dlopen(chosen, RTLD_NOW | RTLD_LOCAL) : load_service_beside_engine();
  if (loaded == nullptr) return nullptr;
  auto service = std::make_shared<IcmpService>();
  service->module = loaded;
  service->open = reinterpret_cast<OpenFn>(dlsym(loaded, "icmp_open"));
  service->close = reinterpret_cast<CloseFn>(dlsym(loaded, "icmp_close"));
  service->send = reinterpret_cast<SendFn>(dlsym(loaded, "icmp_send_echo"));
  service->open6 = reinterpret_cast<OpenFn>(dlsym(loaded, "icmp6_open"));
  service->close6 = reinterpret_cast<CloseFn>(dlsym(loaded, "icmp6_close"));
  service->send6 = reinterpret_cast<Send6Fn>(dlsym(loaded, "icmp6_send_echo"));
  return service;
}

void CPinger::use_icmp(IcmpServiceRef service, CStatus &status) {
  // The earlier service is let go, so repeated pings do not pile up loads.
  service_ = std::move(service);
  if (service_ == nullptr) status.set_unknown(kIcmpNotLoaded);
}

bool CPinger::open_handle(const std::string &host, Target *target, CStatus &status) {
  if (service_ == nullptr || service_->open == nullptr || service_->close == nullptr) {
    status.set_unknown(kIcmpEntryMissing);
    return false;
  }
  destination_ = platform::IpAddress{};
  if (!platform::resolve_host(host.c_str(), preferred_family(), &target->destination, halt_check_)) {
    status.set_unknown(kHostUnknown);
    return false;
  }
  destination_ = target->destination;
  if (target->destination.ipv6) {
    // A service from before IPv6 cannot open an IPv6 handle.
    target->handle = service_->serves_ipv6() ? service_->open6() : kInvalidHandle;
  } else {
    target->handle = service_->open();
  }
  if (target->handle == kInvalidHandle) {
    status.set_unknown(kIcmpHandle);
    return false;
  }
  return true;
}

void CPinger::close_handle(const Target &target) {
  (target.destination.ipv6 ? service_->close6 : service_->close)(target.handle);
}

HopRecord CPinger::echo(const Target &target, uint8_t ttl, CStatus &status) {
  HopRecord record;
  record.host_name = "unknown";
  const bool ipv6 = target.destination.ipv6;
  if (service_ == nullptr || (ipv6 ? service_->send6 == nullptr : service_->send == nullptr)) {
    status.set_unknown(kIcmpEntryMissing);
    return record;
  }
  std::array<uint8_t, 64> data;
  data.fill(0xAA);
  for (int sends = 0; sends < kMaxSends; ++sends) {
    // A halted probe gives up between sends instead of waiting out all of them.
    if (sends > 0 && halt_check_ && halt_check_()) break;
    uint32_t round_trip_ms = 0;
    if (ipv6) {
      icmp6_echo_reply reply{};
      if (service_->send6(target.handle, target.destination.bytes, ttl, data.data(), data.size(), kTimeoutMs, &reply) ==
          0) {
        continue;
      }
      record.replier.ipv6 = true;
      std::memcpy(record.replier.bytes, reply.address, sizeof reply.address);
      round_trip_ms = reply.round_trip_ms;
    } else {
      icmp_echo_reply reply{};
      if (service_->send(target.handle, target.destination.ipv4(), ttl, data.data(), data.size(), kTimeoutMs, &reply) ==
          0) {
        continue;
      }
      record.address = reply.address;
      std::memcpy(record.replier.bytes, &reply.address, sizeof reply.address);
      round_trip_ms = reply.round_trip_ms;
    }
    record.address_text = platform::address_text(record.replier);
    record.round_trip_ms = static_cast<int32_t>(round_trip_ms);
    return record;
  }
  record.round_trip_ms = -1;
  return record;
}

void CPinger::echo_host(const std::string &host, EchoPair *pair, CStatus &status) {
  resolve_names_ = 0;
  Target target;
  if (!open_handle(host, &target, status)) return;
  const HopRecord reply = echo(target, kFirstEchoTtl, status);
  if (status.is_ok()) *pair = EchoPair{0, reply.round_trip_ms};
  close_handle(target);
}

void CPinger::trace_route(const std::string &host, EchoPair *pair, CStatus &status, int32_t resolve_names) {
  resolve_names_ = resolve_names;
  Target target;
  if (!open_handle(host, &target, status)) return;
  const HopRecord first = echo(target, kFirstEchoTtl, status);
  if (status.is_ok()) {
    *pair = EchoPair{0, first.round_trip_ms};
    int32_t count = 1;
    size_t slot = 0;
    for (int ttl = kFirstWalkTtl; ttl <= kLastTtl; ++ttl) {
      HopRecord &hop = hops_[slot++];
      hop = echo(target, static_cast<uint8_t>(ttl), status);
      ++count;
      if (hop.address_text == first.address_text || !status.is_ok()) break;
    }
    pair->hops = count;
  }
  close_handle(target);
}

HopRecord CPinger::describe_hop(int32_t index) const {
  HopRecord hop = index < 0 || index >= kHopTableSize ? hops_[0] : hops_[static_cast<size_t>(index)];
  hop.host_name = resolve_names_ == 1 ? official_name(hop.replier) : "Not Resolved";
  return hop;
}

CPinger &process_pinger() {
  static CPinger pinger;
  return pinger;
}

}  // namespace sondex
