// The Prometheus endpoint of `quorvel-cli monitor --listen`: serves the text
// exposition of the latest published snapshot on /metrics over HTTP.
//
// libmicrohttpd answers from threads of its own. The monitor loop only
// swaps the snapshot pointer under a short lock, and an answer is made from
// the snapshot it took, so a slow, stalled or vanished scraper never holds
// up the loop, let alone the engine's worker. The text of a snapshot is made
// once, on the first scrape that needs it, and shared by later scrapes.
//
// Hostile or broken scrapers are bounded, so that they cannot take what the
// engine needs (descriptors for probes and saves, memory):
// - at most kMaxConnections connections at once, and never more than a
//   quarter of the process's descriptor limit, so three quarters stay for
//   the engine; at most kMaxConnectionsPerAddress from one client address;
// - a connection idle for kIdleSeconds is dropped, and one that has not
//   been answered and closed within kRequestDeadlineSeconds of its opening
//   is cut off, however slowly it keeps sending; while three quarters of the
//   connections are taken, one that has not sent a whole request within
//   kBusyRequestSeconds is cut off too (a scraper sends its request at
//   once), so that stalled connections from many addresses cannot keep
//   scrapers out for long;
// - each connection's buffers are at most kConnectionMemory bytes, and the
//   exposition texts that answers in flight hold (a slow reader keeps the
//   text it began with) at most kAnswerMemory bytes together: a scrape that
//   would need a new text beyond that is answered 503.
// Refused connections are logged once per cause, not once each.
//
// Thread safety: publish() and current_text() may be called from any thread.
// The destructor stops the server and waits for answers under way.
#ifndef QUORVEL_CLI_METRICS_SERVER_H_
#define QUORVEL_CLI_METRICS_SERVER_H_

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

#include "site_metrics.h"

struct MHD_Connection;
struct MHD_Daemon;

namespace quorvel_cli {

class MetricsServer {
 public:
  static constexpr unsigned kMaxConnections = 256;
  static constexpr unsigned kMaxConnectionsPerAddress = 32;
  static constexpr unsigned kIdleSeconds = 10;
  static constexpr unsigned kRequestDeadlineSeconds = 20;
  static constexpr unsigned kBusyRequestSeconds = 2;
  static constexpr size_t kConnectionMemory = 32 * 1024;
  static constexpr size_t kAnswerMemory = 64 * 1024 * 1024;

  // Listens on `address`, "HOST:PORT" or "[IPV6]:PORT" (port 0 takes a free
  // one; an empty host listens on every IPv4 address). Serves an empty
  // snapshot until the first publish(). Throws UsageError for an address
  // that does not read as one, CommandError when it cannot be listened on.
  MetricsServer(const std::string &address, std::string version);
  ~MetricsServer();
  MetricsServer(const MetricsServer &) = delete;
  MetricsServer &operator=(const MetricsServer &) = delete;

  void publish(SnapshotPointer snapshot);
  // Where the metrics are served, with the port actually bound:
  // "http://127.0.0.1:9717/metrics".
  const std::string &url() const { return url_; }
  // The exposition of the latest snapshot, made at most once per snapshot;
  // null when making it would take the texts held by answers in flight
  // beyond kAnswerMemory.
  std::shared_ptr<const std::string> current_text();

  // How many connections the server takes at once under the process's
  // descriptor limit `descriptors`.
  static unsigned connection_limit(size_t descriptors);

  // libmicrohttpd's connection notices: a connection opened, sent a whole
  // request, or closed.
  void connection_opened(MHD_Connection *connection);
  void request_received(MHD_Connection *connection);
  void connection_closed(MHD_Connection *connection);

 private:
  // Cuts off the connections past their deadline, twice a second, until
  // the server stops.
  void enforce_deadlines();

  const std::string version_;
  std::string url_;
  MHD_Daemon *daemon_ = nullptr;

  // The open connections' sockets and when they opened, for the deadline.
  struct OpenConnection {
    int fd;
    std::chrono::steady_clock::time_point opened;
    bool requested;  // a whole request arrived
    bool cut;
  };
  unsigned connection_limit_ = 0;
  std::mutex connections_mutex_;  // guards the three below
  std::unordered_map<MHD_Connection *, OpenConnection> connections_;
  bool stopping_ = false;
  std::condition_variable stop_requested_;
  std::thread deadline_thread_;

  std::mutex snapshot_mutex_;  // guards snapshot_ only
  SnapshotPointer snapshot_;

  std::mutex text_mutex_;  // guards the two below
  SnapshotPointer text_snapshot_;
  std::shared_ptr<const std::string> text_;
  // Bytes of the exposition texts alive (the current one and those answers
  // in flight still hold); shared with the texts' deleters.
  std::shared_ptr<std::atomic<size_t>> text_bytes_ = std::make_shared<std::atomic<size_t>>(0);
};

}  // namespace quorvel_cli

#endif  // QUORVEL_CLI_METRICS_SERVER_H_
