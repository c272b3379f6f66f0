/*
 * Helpers for real ICMP tests. The ones that change namespace settings first check
 * unavailable_reason, then write to /proc or run shell commands; run_as_nobody forks a child that
 * drops to nobody.
 */
#include "netns_testing.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace netns_testing {

std::string unavailable_reason() {
  const char *inside = std::getenv("QUORVEL_IN_NETNS");
  if (inside == nullptr || std::string(inside) != "1") {
    return "not inside a private network namespace (run through scripts/netns-run)";
  }
  if (geteuid() != 0) return "needs root inside the namespace";
  return "";
}

bool set_ping_group_range(const char *range) {
  if (!unavailable_reason().empty()) return false;
  std::ofstream file("/proc/sys/net/ipv4/ping_group_range");
  file << range << '\n';
  // Closing before checking fail makes a failed flush count as a failed write.
  file.close();
  return !file.fail();
}

int run_as_nobody(const std::function<int()> &work) {
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    constexpr uid_t kNobody = 65534;
    // The group list, then the group, then the user: after setuid the process could no longer
    // change its groups or group id.
    if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(126);
    // Only the low 8 bits of work's result reach the parent through WEXITSTATUS.
    _exit(work());
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

bool shell(const std::string &command) { return std::system(command.c_str()) == 0; }

bool add_loopback_ipv6(const std::string &address) {
  if (!unavailable_reason().empty()) return false;
  // Polls the local route table up to 200 times, 10 ms apart (about 2 s), before giving up.
  return shell("sysctl -qw net.ipv6.conf.all.disable_ipv6=0 && { ip -6 addr show dev lo | grep -qw '" + address +
               "' || ip -6 addr add '" + address +
               "/128' dev lo nodad; } && for i in $(seq 200); do "
               "ip -6 route show table local | grep -qw '" +
               address + "' && exit 0; sleep 0.01; done; exit 1");
}

std::string chain_address(const char *role) {
  const char *value = std::getenv((std::string("QUORVEL_CHAIN_") + role).c_str());
  return value == nullptr ? "" : value;
}

}  // namespace netns_testing
