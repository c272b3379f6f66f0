// Times the phases of page fetches the way the page probe does, from the
// HTTP session's notifications, so they can be set beside curl's own
// figures (http_phases.sh):
//   find_site  from just before connect() to the name-resolved notification
//   connect    from there to the connected notification
//   elapsed    from just before send_request() to the end of the body
// Prints one line per fetch: the three times in milliseconds (fractional)
// and the body bytes.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "http_session.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_between(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s HOST PATH RUNS\n", argv[0]);
    return 2;
  }
  const std::string host = argv[1];
  const std::string path = argv[2];
  const int runs = std::atoi(argv[3]);
  for (int run = 0; run < runs; ++run) {
    Clock::time_point mark;
    Clock::time_point resolved;
    Clock::time_point connected;
    auto session = platform::make_curl_http_session("Quorvel");
    session->set_status_callback([&](platform::HttpStatus status) {
      if (status == platform::HttpStatus::name_resolved) resolved = Clock::now();
      if (status == platform::HttpStatus::connected_to_server) connected = Clock::now();
    });
    mark = Clock::now();
    session->connect(host, "qvagent");
    session->open_request(path);
    const Clock::time_point start = Clock::now();
    if (!session->send_request()) {
      std::fprintf(stderr, "send failed\n");
      return 1;
    }
    unsigned long long bytes = 0;
    size_t n = 0;
    while (session->read(1023, &n)) {
      bytes += n;
      if (n < 1023) break;
    }
    const Clock::time_point end = Clock::now();
    std::printf("%.3f %.3f %.3f %llu\n", ms_between(mark, resolved), ms_between(resolved, connected),
                ms_between(start, end), bytes);
  }
  return 0;
}
