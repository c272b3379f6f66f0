#include "net.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "no_destructor.h"

namespace platform {
namespace {

std::atomic<int> startup_count{0};
std::mutex hook_mutex;

// Never destroyed: the engine's worker may still start up while the library
// unloads, after this file's objects would otherwise be gone.
StartupHook &startup_hook() {
  static NoDestructor<StartupHook> hook;
  return hook.get();
}

}  // namespace

int sockets_startup(uint16_t requested_version, uint16_t *granted_version) {
  {
    std::lock_guard<std::mutex> lock(hook_mutex);
    if (startup_hook()) {
      const int result = startup_hook()(requested_version, granted_version);
      if (result == 0) ++startup_count;
      return result;
    }
  }
  *granted_version = 0x0101;
  ++startup_count;
  return 0;
}

void sockets_cleanup() {
  int count = startup_count.load();
  while (count > 0 && !startup_count.compare_exchange_weak(count, count - 1)) {
  }
}

bool sockets_started() { return startup_count.load() > 0; }

void set_sockets_startup_hook(StartupHook hook) {
  std::lock_guard<std::mutex> lock(hook_mutex);
  startup_hook() = std::move(hook);
}

namespace {

constexpr long kLookupPollMs = 100;

addrinfo hints_for(int family) {
  addrinfo hints{};
  hints.ai_family = family;
  hints.ai_socktype = SOCK_STREAM;
  return hints;
}

// Takes the first address of a lookup's result and frees the result.
bool take_first_address(addrinfo *result, IpAddress *address) {
  if (result == nullptr) return false;
  *address = IpAddress{};
  if (result->ai_family == AF_INET6) {
    sockaddr_in6 first;
    std::memcpy(&first, result->ai_addr, sizeof first);
    address->ipv6 = true;
    std::memcpy(address->bytes, &first.sin6_addr, sizeof address->bytes);
  } else {
    sockaddr_in first;
    std::memcpy(&first, result->ai_addr, sizeof first);
    std::memcpy(address->bytes, &first.sin_addr, sizeof first.sin_addr);
  }
  freeaddrinfo(result);
  return true;
}

// A lookup handed to the C library's lookup threads. The library writes into
// it until the lookup ends, so one whose caller stopped waiting is kept on
// the abandoned list until then. The list runs through the lookups
// themselves: once the engine is unloaded, only the C library refers to an
// abandoned lookup, and no block of ours is left that nothing refers to.
struct PendingLookup {
  std::string name;
  addrinfo hints{};
  gaicb request{};
  PendingLookup *next = nullptr;
};

std::mutex abandoned_mutex;
PendingLookup *abandoned = nullptr;  // guarded by abandoned_mutex

void abandon(std::unique_ptr<PendingLookup> lookup) {
  std::lock_guard<std::mutex> lock(abandoned_mutex);
  lookup->next = abandoned;
  abandoned = lookup.release();
}

// Frees the abandoned lookups that have ended.
void free_ended_lookups() {
  std::lock_guard<std::mutex> lock(abandoned_mutex);
  for (PendingLookup **link = &abandoned; *link != nullptr;) {
    PendingLookup *lookup = *link;
    if (gai_error(&lookup->request) == EAI_INPROGRESS) {
      link = &lookup->next;
      continue;
    }
    *link = lookup->next;
    if (lookup->request.ar_result != nullptr) freeaddrinfo(lookup->request.ar_result);
    delete lookup;
  }
}

// The first address of `name` in `family` (AF_INET or AF_INET6).
bool resolve_in(const char *name, int family, IpAddress *address, const LookupHalt &halted) {
  if (!halted) {
    const addrinfo hints = hints_for(family);
    addrinfo *result = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &result) != 0) return false;
    return take_first_address(result, address);
  }
  // A numeric address needs no name server and is read at once.
  addrinfo numeric = hints_for(family);
  numeric.ai_flags = AI_NUMERICHOST;
  addrinfo *result = nullptr;
  if (getaddrinfo(name, nullptr, &numeric, &result) == 0) return take_first_address(result, address);
  free_ended_lookups();
  auto lookup = std::make_unique<PendingLookup>();
  lookup->name = name;
  lookup->hints = hints_for(family);
  lookup->request.ar_name = lookup->name.c_str();
  lookup->request.ar_request = &lookup->hints;
  gaicb *requests[] = {&lookup->request};
  if (getaddrinfo_a(GAI_NOWAIT, requests, 1, nullptr) != 0) return false;
  const timespec poll{0, kLookupPollMs * 1000 * 1000};
  while (gai_error(&lookup->request) == EAI_INPROGRESS) {
    if (halted()) {
      if (gai_cancel(&lookup->request) == EAI_NOTCANCELED) {
        abandon(std::move(lookup));
      } else if (lookup->request.ar_result != nullptr) {
        freeaddrinfo(lookup->request.ar_result);
      }
      return false;
    }
    gai_suspend(requests, 1, &poll);
  }
  if (gai_error(&lookup->request) != 0) return false;
  return take_first_address(lookup->request.ar_result, address);
}

// `text` without the square brackets around it when it is a bracketed IPv6
// text (one holding a colon); any other text as it is, so names and dotted
// addresses read exactly as the resolver reads them.
std::string unbracketed(const std::string &text) {
  if (text.size() >= 2 && text.front() == '[' && text.back() == ']' && text.find(':') != std::string::npos) {
    return text.substr(1, text.size() - 2);
  }
  return text;
}

}  // namespace

uint32_t IpAddress::ipv4() const {
  uint32_t word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

bool resolve_host(const char *name, AddressFamily family, IpAddress *address, const LookupHalt &halted) {
  if (!sockets_started() || name == nullptr) return false;
  const std::string host = unbracketed(name);
  if (family != AddressFamily::ipv6 && resolve_in(host.c_str(), AF_INET, address, halted)) return true;
  if (family == AddressFamily::ipv4 || (halted && halted())) return false;
  return resolve_in(host.c_str(), AF_INET6, address, halted);
}

std::string address_text(const IpAddress &address) {
  char text[INET6_ADDRSTRLEN];
  if (inet_ntop(address.ipv6 ? AF_INET6 : AF_INET, address.bytes, text, sizeof text) == nullptr) return "";
  return text;
}

bool read_ipv6_text(const std::string &text, IpAddress *address) {
  IpAddress read;
  read.ipv6 = true;
  if (inet_pton(AF_INET6, unbracketed(text).c_str(), read.bytes) != 1) return false;
  *address = read;
  return true;
}

bool reverse_lookup(const IpAddress &address, std::string *name) {
  if (!sockets_started()) return false;
  sockaddr_storage where{};
  socklen_t size;
  if (address.ipv6) {
    sockaddr_in6 six{};
    six.sin6_family = AF_INET6;
    std::memcpy(&six.sin6_addr, address.bytes, sizeof six.sin6_addr);
    std::memcpy(&where, &six, sizeof six);
    size = sizeof six;
  } else {
    sockaddr_in four{};
    four.sin_family = AF_INET;
    std::memcpy(&four.sin_addr, address.bytes, sizeof four.sin_addr);
    std::memcpy(&where, &four, sizeof four);
    size = sizeof four;
  }
  char host[NI_MAXHOST];
  if (getnameinfo(reinterpret_cast<const sockaddr *>(&where), size, host, sizeof host, nullptr, 0, NI_NAMEREQD) != 0) {
    return false;
  }
  *name = host;
  return true;
}

}  // namespace platform
