// The network diagnostics of quorvel-cli: ping, trace and lookup, listed the
// way the desktop program's route page lists them, or as one JSON document.
//
// Each command starts the engine, writes its result to standard output and
// returns the exit status; engine failures that end a command are thrown as
// CommandError (command_error.h).
#ifndef QUORVEL_CLI_DIAGNOSTICS_H_
#define QUORVEL_CLI_DIAGNOSTICS_H_

#include <cstdint>
#include <string>

namespace quorvel_cli {

struct PingOptions {
  std::string host;
  int count = 1;
  bool json = false;
};

struct TraceOptions {
  std::string host;
  bool resolve = false;
  int max_hops = 0;  // 0: every hop
  bool json = false;
};

struct LookupOptions {
  std::string text;
  bool json = false;
};

// Pings `count` times: one row per iteration ("Failed" for a failed one) and
// the "Average" row over all iterations. Status 1 when any iteration failed,
// with each distinct failure on standard error.
int run_ping(const PingOptions &options);
// Traces the route and lists its hops, at most max_hops of them.
int run_trace(const TraceOptions &options);
// The name of a dotted or IPv6 address, or the address of a name. Status 1 when the
// engine found none ("Not Identified").
int run_lookup(const LookupOptions &options);

}  // namespace quorvel_cli

#endif  // QUORVEL_CLI_DIAGNOSTICS_H_
