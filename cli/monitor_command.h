// quorvel-cli monitor: a monitoring series from a terminal, cron or a script.
//
// Loads the data file when it exists (a file that cannot be loaded ends the
// command and is left as it is), schedules the given sites, runs the series
// on the engine's worker thread while following its events, and saves the
// data file after every round and at the end, each time replacing the file
// only once the new one is complete (new files that a killed run left
// behind are removed first). SIGINT, SIGTERM or SIGHUP halts the series,
// saves what was measured and ends with status 130. Without a data file the
// sites' tables are written to standard output at the end. A file that does
// not load or a site the engine refuses ends it with status 3.
//
// With a listen address the series is also served as Prometheus metrics
// (metrics_server.h) for as long as it runs. Rounds 0 runs series after
// series until a signal halts them. With json, standard output gets one JSON
// line per record as it is measured and a summary line instead of the tables.
#ifndef QUORVEL_CLI_MONITOR_COMMAND_H_
#define QUORVEL_CLI_MONITOR_COMMAND_H_

#include <string>
#include <vector>

namespace quorvel_cli {

struct MonitorOptions {
  int rounds = 10;  // 0: until stopped
  int wait_minutes = 0;
  bool simulated = false;
  std::string data;  // empty: no data file
  std::vector<std::string> sites;
  std::string listen;  // "HOST:PORT" to serve metrics on; empty: none
  bool json = false;   // every record as a JSON line on standard output (record_lines.h)
  int keep_days = 0;   // > 0: records older than this many days are dropped before each save
};

int run_monitor(const MonitorOptions &options);

}  // namespace quorvel_cli

#endif  // QUORVEL_CLI_MONITOR_COMMAND_H_
