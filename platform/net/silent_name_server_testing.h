// Test helper: a name server on 127.0.0.1 port 53 that never answers, put in
// force for the life of the object by a resolv.conf of its own mounted over
// /etc/resolv.conf. A lookup of a name missing from /etc/hosts then waits
// for the resolver's whole time-out (30 s).
//
// Needs the private network and mount namespaces of scripts/netns-run (a
// test run through ctest has them). Used from the test's main thread only.
#ifndef QUORVEL_PLATFORM_NET_SILENT_NAME_SERVER_TESTING_H_
#define QUORVEL_PLATFORM_NET_SILENT_NAME_SERVER_TESTING_H_

#include <string>

namespace platform {

// A name that only the silent name server could answer.
inline constexpr char kSilentName[] = "silent.quorvel.test";

class SilentNameServer {
 public:
  SilentNameServer() = default;
  ~SilentNameServer() { stop(); }
  SilentNameServer(const SilentNameServer &) = delete;
  SilentNameServer &operator=(const SilentNameServer &) = delete;

  // Why it cannot run here ("" when it can).
  static std::string unavailable_reason();
  // Binds the sockets and mounts the resolv.conf; false, with the reason in
  // `*error`, when it cannot.
  bool start(std::string *error);
  void stop();

 private:
  int udp_ = -1;
  int tcp_ = -1;
  std::string conf_path_;
  bool mounted_ = false;
};

}  // namespace platform

#endif  // QUORVEL_PLATFORM_NET_SILENT_NAME_SERVER_TESTING_H_
