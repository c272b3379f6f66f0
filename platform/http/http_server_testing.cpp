/*
 * Runs the Python test HTTP server as a child process and reads back what it logged. start() makes
 * an empty log file, forks and execs python3 with the server script, the address and the log path,
 * then waits for a line beginning "ready" on a pipe bound to the child's stdout. stop() kills and
 * reaps the child and removes the log, but only in the process that started it. requests() turns
 * the log's REQUEST and H lines into SeenRequest records, and SuiteServer wraps start and stop for
 * a whole suite.
 */
#include "http_server_testing.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <strings.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace platform {

// A linear scan in logged order, so of repeated headers the first one wins.
const std::string *SeenRequest::header(const std::string &name) const {
  for (const auto &[key, value] : headers) {
    if (strcasecmp(key.c_str(), name.c_str()) == 0) return &value;
  }
  return nullptr;
}

std::string TestHttpServer::unavailable_reason() {
  const char *in_netns = std::getenv("QUORVEL_IN_NETNS");
  // Any value other than exactly "1", or none at all, yields the reason.
  if (in_netns == nullptr || std::string(in_netns) != "1") {
    return "needs the private network namespace of scripts/netns-run (run it through ctest)";
  }
  return "";
}

bool TestHttpServer::start(std::string *error, const char *address) {
  char log_template[] = "/tmp/quorvel-http-log-XXXXXX";
  const int log_fd = mkstemp(log_template);
  if (log_fd < 0) {
    *error = "cannot create the request log";
    return false;
  }
  // The file only reserves a unique name; the server writes to it.
  close(log_fd);
  log_path_ = log_template;

  int ready_pipe[2];
  // Both ends are close-on-exec. dup2 gives the child's stdout a copy without the flag, so only
  // that copy survives the exec.
  if (pipe2(ready_pipe, O_CLOEXEC) != 0) {
    *error = "cannot create a pipe";
    return false;
  }
  const pid_t parent = getpid();
  owner_ = parent;
  pid_ = fork();
  if (pid_ == 0) {
    // The server ends with the test process however that ends (a crash, a
    // kill by ctest's time-out), rather than holding its namespace and port.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) _exit(127);
    dup2(ready_pipe[1], STDOUT_FILENO);
    execlp("python3", "python3", QUORVEL_HTTP_TEST_SERVER, "--address", address, "--port", "80", "--log",
           log_path_.c_str(), static_cast<char *>(nullptr));
    _exit(127);
  }
  // Closing the parent's write end lets a read return 0 once the child's copy is gone.
  close(ready_pipe[1]);
  if (pid_ < 0) {
    close(ready_pipe[0]);
    *error = "cannot fork";
    return false;
  }
  // The server says "ready" once it listens; give it ten seconds.
  std::string said;
  char buffer[64];
  pollfd readable{ready_pipe[0], POLLIN, 0};
  // Reads until a newline arrives, a poll sees nothing for 10000 ms, or the pipe ends. Each poll
  // waits up to 10000 ms afresh.
  while (said.find('\n') == std::string::npos && poll(&readable, 1, 10000) == 1) {
    const ssize_t n = ::read(ready_pipe[0], buffer, sizeof buffer);
    if (n <= 0) break;
    said.append(buffer, static_cast<size_t>(n));
  }
  close(ready_pipe[0]);
  // rfind at position 0 checks that the reply begins with "ready".
  if (said.rfind("ready", 0) != 0) {
    stop();
    *error = "the test server did not start (python3 missing or port 80 taken?)";
    return false;
  }
  return true;
}

void TestHttpServer::stop() {
  // A forked child of the test that ends leaves its parent's server alone.
  const bool owned = getpid() == owner_;
  if (pid_ > 0 && owned) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  if (!log_path_.empty() && owned) unlink(log_path_.c_str());
  // Reset in every process, so a later stop() or the destructor finds nothing to do.
  pid_ = -1;
  log_path_.clear();
}

std::vector<SeenRequest> TestHttpServer::requests() const {
  std::vector<SeenRequest> seen;
  std::ifstream log(log_path_);
  std::string line;
  while (std::getline(log, line)) {
    if (line.rfind("REQUEST ", 0) == 0) {
      SeenRequest request;
      // Lines look like "REQUEST <port> <target>", and 8 is the length of "REQUEST ". With no
      // second space, the rest of the line is taken as the port and the target stays empty; atoi
      // gives 0 for a port it cannot read.
      const size_t space = line.find(' ', 8);
      request.client_port = std::atoi(line.substr(8, space - 8).c_str());
      request.target = space == std::string::npos ? "" : line.substr(space + 1);
      seen.push_back(request);
    } else if (line.rfind("H ", 0) == 0 && !seen.empty()) {
      const size_t colon = line.find(": ", 2);
      if (colon == std::string::npos) continue;
      seen.back().headers.emplace_back(line.substr(2, colon - 2), line.substr(colon + 2));
    }
  }
  return seen;
}

void SuiteServer::start() {
  skip_reason = TestHttpServer::unavailable_reason();
  if (!skip_reason.empty()) return;
  for (const char *name : {"http_proxy", "all_proxy", "ALL_PROXY"}) unsetenv(name);
  server = std::make_unique<TestHttpServer>();
  // A failed start leaves `server` null with start_error set, which tells a failure apart from a
  // skip.
  if (!server->start(&start_error)) server.reset();
}

}  // namespace platform
