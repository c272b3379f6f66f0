// The data-file commands of quorvel-cli: show and export. Each starts the
// engine, loads the file, writes its result and returns the exit status;
// failures are thrown as CommandError or UsageError (command_error.h).
#ifndef QUORVEL_CLI_DATA_COMMANDS_H_
#define QUORVEL_CLI_DATA_COMMANDS_H_

#include <string>

namespace quorvel_cli {

struct ShowOptions {
  std::string file;
  std::string site;  // empty: list the sites
  bool json = false;
};

struct ExportOptions {
  std::string file;
  std::string out;
};

// The sites of a data file with their record counts, or one site's table as
// the monitoring page shows it.
int run_show(const ShowOptions &options);
// The tab-delimited export of a data file into `out`, which must not be the
// data file itself.
int run_export(const ExportOptions &options);

}  // namespace quorvel_cli

#endif  // QUORVEL_CLI_DATA_COMMANDS_H_
