// quorvel-cli: the Quorvel engine from a terminal, for servers and scripts.
//
// Sub-commands ping, trace, lookup, monitor, show and export; results go to
// standard output, messages to standard error. Exit status: 0 success, 1 a
// failure the engine (or the system) reported, 2 a usage error, 3 sites or a
// data file that monitor cannot use, 130 a
// monitoring series halted by SIGINT, SIGTERM or SIGHUP.
#include <CLI/CLI.hpp>
#include <iostream>

#include "command_error.h"
#include "data_commands.h"
#include "diagnostics.h"
#include "engine_port.h"
#include "monitor_command.h"
#include "text_escape.h"

namespace {

using namespace quorvel_cli;

// Help text shared by the --json flags of ping, trace, lookup and show; monitor's --json gets its
// own text because it writes a line per record instead of one document.
constexpr char kJsonHelp[] = "write one JSON document instead of the table";

// -4 and -6 of the commands that reach hosts: one address family only.
void add_family_flags(CLI::App *command, int *family) {
  // Both callbacks write the one `family` that main shares across every sub-command. This works
  // because only one sub-command runs. excludes() turns "-4 -6" into a CLI11 parse error, so the
  // pair ends in status 2 rather than the last flag winning.
  CLI::Option *four = command->add_flag_callback(
      "-4", [family] { *family = 4; }, "use IPv4 addresses only");
  CLI::Option *six = command->add_flag_callback(
      "-6", [family] { *family = 6; }, "use IPv6 addresses only");
  four->excludes(six);
}

}  // namespace

// Three steps in order: parse, apply the address family once, then run the single chosen
// sub-command. Each exception type the commands throw maps to one exit status.
int main(int argc, char **argv) {
  CLI::App app{
      "Pings and traces hosts, looks names up and monitors web sites with the Quorvel engine.\n"
      "Data files are the desktop program's (.qvl).",
      "quorvel-cli"};
  // CLI11 reports --version by throwing from parse(); the handler below prints the version, and
  // app.exit() returns 0 for it.
  app.set_version_flag("--version", std::string("quorvel-cli ") + QUORVEL_CLI_VERSION);
  // CLI11 now needs exactly one sub-command. None, or two, fails in parse() and gives status 2.
  app.require_subcommand(1);

  // `family` is passed to the engine only when -4 or -6 set it, so 0 leaves the engine's own rule
  // in force.
  int family = 0;  // 0: a host's IPv4 address, or its IPv6 one when it has none
  PingOptions ping;
  CLI::App *ping_command = app.add_subcommand("ping", "Ping a host: round-trip time and hops, and their averages");
  ping_command->add_option("HOST", ping.host, "host name, dotted or IPv6 address (a leading http:// is dropped)")
      ->required();
  // A count outside 1..1000000 fails in parse() and gives status 2, so run_ping never sees it.
  ping_command->add_option("-c,--count", ping.count, "number of iterations (default 1)")->check(CLI::Range(1, 1000000));
  ping_command->add_flag("--json", ping.json, kJsonHelp);
  add_family_flags(ping_command, &family);

  TraceOptions trace;
  CLI::App *trace_command = app.add_subcommand("trace", "Trace the route to a host hop by hop");
  trace_command->add_option("HOST", trace.host, "host name, dotted or IPv6 address")->required();
  trace_command->add_flag("--resolve", trace.resolve, "name every hop by reverse lookup (slower)");
  trace_command->add_option("--max-hops", trace.max_hops, "list at most N hops")->check(CLI::Range(1, 1000000));
  trace_command->add_flag("--json", trace.json, kJsonHelp);
  add_family_flags(trace_command, &family);

  LookupOptions lookup;
  CLI::App *lookup_command = app.add_subcommand("lookup",
                                                "The address of a host name, or the name of a dotted or IPv6 address\n"
                                                "(status 1 when none is found: \"Not Identified\")");
  lookup_command->add_option("TEXT", lookup.text, "host name, dotted IPv4 or IPv6 address")->required();
  lookup_command->add_flag("--json", lookup.json, kJsonHelp);
  add_family_flags(lookup_command, &family);

  MonitorOptions monitor;
  CLI::App *monitor_command =
      app.add_subcommand("monitor",
                         "Monitor web sites: probe each site once per round and keep the records in a data file.\n"
                         "Ctrl-C, SIGTERM or SIGHUP halts the series, saves what was measured and exits with 130.");
  // A range failure here, as for --wait and --keep, is a parse error and gives status 2.
  monitor_command->add_option("--rounds", monitor.rounds, "number of rounds (default 10); 0 runs until stopped")
      ->check(CLI::Range(0, 65535));
  monitor_command->add_option("--wait", monitor.wait_minutes, "minutes between rounds (default 0)")
      ->check(CLI::Range(0, 65535));
  monitor_command->add_flag("--simulated", monitor.simulated, "made-up measurements instead of real probes");
  monitor_command->add_option("--data", monitor.data,
                              "data file: loaded when it exists, saved after every round and at the end; "
                              "without it the tables are written to standard output");
  monitor_command->add_option("--listen", monitor.listen,
                              "serve Prometheus metrics on http://ADDRESS:PORT/metrics while the series runs "
                              "(127.0.0.1:9717; port 0 takes a free one)");
  monitor_command->add_flag("--json", monitor.json,
                            "write every record as one JSON object a line as it is measured, then a summary "
                            "line, instead of the tables");
  monitor_command
      ->add_option("--keep", monitor.keep_days,
                   "keep only the records of the last DAYS days: older ones are dropped before "
                   "every save (default 0: keep everything)")
      ->check(CLI::Range(0, 36500));
  monitor_command->add_option("SITE", monitor.sites, "site addresses to add (http://host/path, http://[IPv6]/path)");
  add_family_flags(monitor_command, &family);

  ShowOptions show;
  CLI::App *show_command =
      app.add_subcommand("show", "The sites of a data file with their record counts, or one site's records");
  show_command->add_option("FILE", show.file, "data file")->required();
  show_command->add_option("SITE", show.site, "the site whose records to show");
  show_command->add_flag("--json", show.json, kJsonHelp);

  ExportOptions exported;
  CLI::App *export_command = app.add_subcommand("export", "Export a data file as tab-delimited text");
  export_command->add_option("FILE", exported.file, "data file")->required();
  export_command->add_option("OUT", exported.out, "text file to write")->required();

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError &error) {
    // app.exit() prints the help, the version or the parse error. It returns 0 only for help and
    // version, so every other parse failure becomes kExitUsage.
    return app.exit(error) == 0 ? kExitSuccess : kExitUsage;
  }

  try {
    // Set before any sub-command runs, so the engine's first lookup, ping or trace already uses
    // the chosen family. A failure throws CommandError, which gives status 1.
    if (family != 0) prefer_address_family(family, "choosing the address family failed");
    if (*ping_command) return run_ping(ping);
    if (*trace_command) return run_trace(trace);
    if (*lookup_command) return run_lookup(lookup);
    if (*monitor_command) return run_monitor(monitor);
    if (*show_command) return run_show(show);
    // Reached only when export was chosen: require_subcommand(1) means one of the six tests above
    // has always matched first.
    return run_export(exported);
  } catch (const UsageError &error) {
    std::cerr << "quorvel-cli: " << terminal_text(error.what()) << '\n';
    return kExitUsage;
  } catch (const UnusableError &error) {
    std::cerr << "quorvel-cli: " << terminal_text(error.what()) << '\n';
    return kExitUnusable;
  } catch (const CommandError &error) {
    std::cerr << "quorvel-cli: " << terminal_text(error.what()) << '\n';
    return kExitFailure;
  } catch (const std::exception &error) {
    // Any other standard exception, such as an allocation failure, is reported like an engine
    // failure and gives status 1.
    std::cerr << "quorvel-cli: " << terminal_text(error.what()) << '\n';
    return kExitFailure;
  }
}
