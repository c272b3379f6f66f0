#include "net.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <cstring>
#include <mutex>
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

bool resolve_ipv4(const char *name, uint32_t *address) {
  if (!sockets_started() || name == nullptr) return false;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo *result = nullptr;
  if (getaddrinfo(name, nullptr, &hints, &result) != 0 || result == nullptr) return false;
  sockaddr_in first;
  std::memcpy(&first, result->ai_addr, sizeof first);
  freeaddrinfo(result);
  *address = first.sin_addr.s_addr;
  return true;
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
