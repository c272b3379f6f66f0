// The test HTTP server (http_test_server.py) run from a test: started on
// 127.0.0.1 port 80, which needs the private network namespace that
// scripts/netns-run gives a test, and stopped when the object goes or,
// whatever way, the test process ends.
//
// Used from the test's main thread only (the server is tied to the thread
// that starts it).
#ifndef QUORVEL_PLATFORM_HTTP_HTTP_SERVER_TESTING_H_
#define QUORVEL_PLATFORM_HTTP_HTTP_SERVER_TESTING_H_

#include <sys/types.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace platform {

// One request as the server saw it.
struct SeenRequest {
  int client_port = 0;
  std::string target;  // the request line's target, e.g. "/?size=10"
  std::vector<std::pair<std::string, std::string>> headers;

  // The value of the first header named `name` (any letter case), or
  // nullptr when there is none.
  const std::string *header(const std::string &name) const;
};

class TestHttpServer {
 public:
  TestHttpServer() = default;
  ~TestHttpServer() { stop(); }
  TestHttpServer(const TestHttpServer &) = delete;
  TestHttpServer &operator=(const TestHttpServer &) = delete;

  // Why the tests cannot run here ("" when they can): the server needs the
  // private network namespace of scripts/netns-run.
  static std::string unavailable_reason();

  // Starts the server on port 80 of `address` (an IPv6 one, "::" for all of
  // them, serves IPv6 alone) and waits until it listens. False (with the
  // reason in `*error`) when it cannot be started.
  bool start(std::string *error, const char *address = "127.0.0.1");
  void stop();

  // The requests logged so far, oldest first.
  std::vector<SeenRequest> requests() const;
  // The server's process, -1 while none runs.
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  pid_t owner_ = -1;  // the process that started the server
  std::string log_path_;
};

// The server of a test suite, started once for all its tests: either a
// running server, or why there is none.
struct SuiteServer {
  std::unique_ptr<TestHttpServer> server;
  std::string skip_reason;  // the tests cannot run here: skip them
  std::string start_error;  // they could, but the server did not start: fail

  // Clears the proxy variables (requests must reach the test server, not a
  // proxy of the caller's) and starts the server where it can run.
  void start();
  void stop() { server.reset(); }
};

}  // namespace platform

#endif  // QUORVEL_PLATFORM_HTTP_HTTP_SERVER_TESTING_H_
