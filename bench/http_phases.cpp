// Times the phases of page fetches the way the page probe does, from the
// HTTP session's notifications, so they can be set beside curl's own
// figures (http_phases.sh):
//   find_site  from just before connect() to the name-resolved notification
//   connect    from there to the connected notification
//   elapsed    from just before send_request() to the end of the body
// Prints one line per fetch: the three times in milliseconds (fractional)
// and the body bytes.
//
// With a fourth argument "probe" it runs the engine's page probe instead and
// prints the whole milliseconds of its record (find_site, connect, elapsed)
// and the rate.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "http_session.h"
#include "monitor/monitor.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_between(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

int run_probe(const std::string &address, int runs) {
  sondex::CMonitor monitor;
  for (int run = 0; run < runs; ++run) {
    sondex::PingMetric record;
    sondex::CStatus status;
    monitor.probe_page(address, record, status);
    if (!status.is_ok()) {
      std::fprintf(stderr, "probe failed: %d %s\n", static_cast<int>(status.code()), status.operation().c_str());
      return 1;
    }
    std::printf("%d %d %u %d\n", record.find_site, record.connect, record.elapsed, record.rate);
  }
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 4 && !(argc == 5 && std::string(argv[4]) == "probe")) {
    std::fprintf(stderr, "usage: %s HOST PATH RUNS [probe]\n", argv[0]);
    return 2;
  }
  const std::string host = argv[1];
  const std::string path = argv[2];
  const int runs = std::atoi(argv[3]);
  if (argc == 5) return run_probe("http://" + host + path, runs);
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
