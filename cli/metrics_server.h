// The Prometheus endpoint of `quorvel-cli monitor --listen`: serves the text
// exposition of the latest published snapshot on /metrics over HTTP.
//
// libmicrohttpd answers from threads of its own. The monitor loop only
// swaps the snapshot pointer under a short lock, and an answer is made from
// the snapshot it took, so a slow, stalled or vanished scraper never holds
// up the loop, let alone the engine's worker. The text of a snapshot is made
// once, on the first scrape that needs it, and shared by later scrapes.
//
// Thread safety: publish() and current_text() may be called from any thread.
// The destructor stops the server and waits for answers under way.
#ifndef QUORVEL_CLI_METRICS_SERVER_H_
#define QUORVEL_CLI_METRICS_SERVER_H_

#include <memory>
#include <mutex>
#include <string>

#include "site_metrics.h"

struct MHD_Daemon;

namespace quorvel_cli {

class MetricsServer {
 public:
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
  // The exposition of the latest snapshot, made at most once per snapshot.
  std::shared_ptr<const std::string> current_text();

 private:

  const std::string version_;
  std::string url_;
  MHD_Daemon *daemon_ = nullptr;

  std::mutex snapshot_mutex_;  // guards snapshot_ only
  SnapshotPointer snapshot_;

  std::mutex text_mutex_;  // guards the two below
  SnapshotPointer text_snapshot_;
  std::shared_ptr<const std::string> text_;
};

}  // namespace quorvel_cli

#endif  // QUORVEL_CLI_METRICS_SERVER_H_
