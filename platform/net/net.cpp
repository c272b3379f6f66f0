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

addrinfo ipv4_hints() {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  return hints;
}

// Takes the first address of a lookup's result and frees the result.
bool take_first_address(addrinfo *result, uint32_t *address) {
  if (result == nullptr) return false;
  sockaddr_in first;
  std::memcpy(&first, result->ai_addr, sizeof first);
  freeaddrinfo(result);
  *address = first.sin_addr.s_addr;
  return true;
}

// A lookup handed to the C library's lookup threads. The library writes into
// it until the lookup ends, so one whose caller stopped waiting is kept on
// the abandoned list until then. The list runs through the lookups
// themselves: once the engine is unloaded, only the C library refers to an
// abandoned lookup, and no block of ours is left that nothing refers to.
struct PendingLookup {
  std::string name;
  addrinfo hints = ipv4_hints();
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

}  // namespace

bool resolve_ipv4(const char *name, uint32_t *address) { return resolve_ipv4(name, address, LookupHalt()); }

bool resolve_ipv4(const char *name, uint32_t *address, const LookupHalt &halted) {
  if (!sockets_started() || name == nullptr) return false;
  if (!halted) {
    const addrinfo hints = ipv4_hints();
    addrinfo *result = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &result) != 0) return false;
    return take_first_address(result, address);
  }
  // A numeric address needs no name server and is read at once.
  addrinfo numeric = ipv4_hints();
  numeric.ai_flags = AI_NUMERICHOST;
  addrinfo *result = nullptr;
  if (getaddrinfo(name, nullptr, &numeric, &result) == 0) return take_first_address(result, address);
  free_ended_lookups();
  auto lookup = std::make_unique<PendingLookup>();
  lookup->name = name;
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

bool reverse_lookup_ipv4(uint32_t address, std::string *name) {
  if (!sockets_started()) return false;
  sockaddr_in where{};
  where.sin_family = AF_INET;
  where.sin_addr.s_addr = address;
  char host[NI_MAXHOST];
  if (getnameinfo(reinterpret_cast<const sockaddr *>(&where), sizeof where, host, sizeof host, nullptr, 0,
                  NI_NAMEREQD) != 0) {
    return false;
  }
  *name = host;
  return true;
}

}  // namespace platform
