/*
 * Makes name lookups hang. Two loopback port-53 sockets that nothing reads take the queries, and a
 * private resolv.conf bind-mounted over /etc/resolv.conf points the resolver at them. start calls
 * stop after any failed step, so partial setup is undone, and stop can be called again.
 */
#include "silent_name_server_testing.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

namespace platform {
namespace {

constexpr char kResolvConf[] = "/etc/resolv.conf";

int bound_socket(int type) {
  // SOCK_CLOEXEC keeps the sockets out of programs this process execs.
  const int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in where{};
  where.sin_family = AF_INET;
  where.sin_port = htons(53);
  where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<const sockaddr *>(&where), sizeof where) != 0 ||
      (type == SOCK_STREAM && listen(fd, 16) != 0)) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

std::string SilentNameServer::unavailable_reason() {
  const char *in_netns = std::getenv("QUORVEL_IN_NETNS");
  if (in_netns == nullptr || std::string(in_netns) != "1") {
    return "needs the private namespaces of scripts/netns-run (run it through ctest)";
  }
  return "";
}

bool SilentNameServer::start(std::string *error) {
  // Queries reach the sockets and wait there: nothing ever reads them.
  udp_ = bound_socket(SOCK_DGRAM);
  tcp_ = bound_socket(SOCK_STREAM);
  if (udp_ < 0 || tcp_ < 0) {
    *error = std::string("cannot bind 127.0.0.1:53: ") + std::strerror(errno);
    stop();
    return false;
  }
  char conf_template[] = "/tmp/quorvel-resolv-XXXXXX";
  const int conf_fd = mkstemp(conf_template);
  if (conf_fd < 0) {
    *error = "cannot create a resolv.conf";
    stop();
    return false;
  }
  close(conf_fd);
  conf_path_ = conf_template;
  // One attempt of 30 s makes each lookup wait out the whole time-out once.
  std::ofstream(conf_path_) << "nameserver 127.0.0.1\noptions timeout:30 attempts:1\n";
  if (mount(conf_path_.c_str(), kResolvConf, nullptr, MS_BIND, nullptr) != 0) {
    *error = std::string("cannot mount over ") + kResolvConf + ": " + std::strerror(errno);
    stop();
    return false;
  }
  mounted_ = true;
  return true;
}

void SilentNameServer::stop() {
  // MNT_DETACH unmounts even while the file is still in use.
  if (mounted_) umount2(kResolvConf, MNT_DETACH);
  mounted_ = false;
  if (!conf_path_.empty()) unlink(conf_path_.c_str());
  conf_path_.clear();
  // Resetting to -1 means a second stop closes nothing twice.
  for (int *fd : {&udp_, &tcp_}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
}

}  // namespace platform
