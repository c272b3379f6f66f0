#include "diag/pinger.h"

#include <dlfcn.h>

#include <array>
#include <cstdlib>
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

constexpr intptr_t kInvalidHandle = -1;
constexpr uint8_t kFirstEchoTtl = 255;
constexpr uint8_t kFirstWalkTtl = 2;
constexpr uint8_t kLastTtl = 255;
// The walk stores TTL 2 to 255 at most, so it never reaches the table's end.
static_assert(kLastTtl - kFirstWalkTtl + 1 <= CPinger::kHopTableSize);

}  // namespace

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
  void *loaded = chosen != nullptr && chosen[0] != '\0' ? dlopen(chosen, RTLD_NOW | RTLD_LOCAL)
                                                        : load_service_beside_engine();
  if (loaded == nullptr) return nullptr;
  auto service = std::make_shared<IcmpService>();
  service->module = loaded;
  service->open = reinterpret_cast<OpenFn>(dlsym(loaded, "icmp_open"));
  service->close = reinterpret_cast<CloseFn>(dlsym(loaded, "icmp_close"));
  service->send = reinterpret_cast<SendFn>(dlsym(loaded, "icmp_send_echo"));
  return service;
}

void CPinger::use_icmp(IcmpServiceRef service, CStatus &status) {
  // The earlier service is let go, so repeated pings do not pile up loads.
  service_ = std::move(service);
  if (service_ == nullptr) status.set_unknown(kIcmpNotLoaded);
}

bool CPinger::open_handle(const std::string &host, intptr_t *handle, uint32_t *destination, CStatus &status) {
  if (service_ == nullptr || service_->open == nullptr || service_->close == nullptr) {
    status.set_unknown(kIcmpEntryMissing);
    return false;
  }
  if (!platform::resolve_ipv4(host.c_str(), destination, halt_check_)) {
    status.set_unknown(kHostUnknown);
    return false;
  }
  *handle = service_->open();
  if (*handle == kInvalidHandle) {
    status.set_unknown(kIcmpHandle);
    return false;
  }
  return true;
}

void CPinger::close_handle(intptr_t handle) { service_->close(handle); }

HopRecord CPinger::echo(intptr_t handle, uint32_t destination, uint8_t ttl, CStatus &status) {
  HopRecord record;
  record.host_name = "unknown";
  const SendFn send = service_ != nullptr ? service_->send : nullptr;
  if (send == nullptr) {
    status.set_unknown(kIcmpEntryMissing);
    return record;
  }
  std::array<uint8_t, 64> data;
  data.fill(0xAA);
  for (int sends = 0; sends < kMaxSends; ++sends) {
    // A halted probe gives up between sends instead of waiting out all of them.
    if (sends > 0 && halt_check_ && halt_check_()) break;
    icmp_echo_reply reply{};
    if (send(handle, destination, ttl, data.data(), data.size(), kTimeoutMs, &reply) != 0) {
      record.address = reply.address;
      record.address_text = dotted_text(reply.address);
      record.round_trip_ms = static_cast<int32_t>(reply.round_trip_ms);
      return record;
    }
  }
  record.round_trip_ms = -1;
  return record;
}

void CPinger::echo_host(const std::string &host, EchoPair *pair, CStatus &status) {
  resolve_names_ = 0;
  intptr_t handle;
  uint32_t destination;
  if (!open_handle(host, &handle, &destination, status)) return;
  const HopRecord reply = echo(handle, destination, kFirstEchoTtl, status);
  if (status.is_ok()) *pair = EchoPair{0, reply.round_trip_ms};
  close_handle(handle);
}

void CPinger::trace_route(const std::string &host, EchoPair *pair, CStatus &status, int32_t resolve_names) {
  resolve_names_ = resolve_names;
  intptr_t handle;
  uint32_t destination;
  if (!open_handle(host, &handle, &destination, status)) return;
  const HopRecord first = echo(handle, destination, kFirstEchoTtl, status);
  if (status.is_ok()) {
    *pair = EchoPair{0, first.round_trip_ms};
    int32_t count = 1;
    size_t slot = 0;
    for (int ttl = kFirstWalkTtl; ttl <= kLastTtl; ++ttl) {
      HopRecord &hop = hops_[slot++];
      hop = echo(handle, destination, static_cast<uint8_t>(ttl), status);
      ++count;
      if (hop.address_text == first.address_text || !status.is_ok()) break;
    }
    pair->hops = count;
  }
  close_handle(handle);
}

HopRecord CPinger::describe_hop(int32_t index) const {
  HopRecord hop = index < 0 || index >= kHopTableSize ? hops_[0] : hops_[static_cast<size_t>(index)];
  hop.host_name = resolve_names_ == 1 ? official_name(hop.address) : "Not Resolved";
  return hop;
}

CPinger &process_pinger() {
  static CPinger pinger;
  return pinger;
}

}  // namespace sondex
