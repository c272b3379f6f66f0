/*
 * Runs the show and export commands. Each one constructs an Engine first, which must outlive the
 * load and the reads or saves that follow. It then loads the data file and prints or writes the
 * result. Load and save failures throw CommandError with the context given here.
 */
#include "data_commands.h"

#include <sys/stat.h>

#include <iostream>
#include <nlohmann/json.hpp>

#include "engine_port.h"
#include "site_data.h"
#include "text_escape.h"
#include "text_table.h"

namespace quorvel_cli {
namespace {

// Compares device and inode, so two different paths to one file, such as a link or a relative
// path, match. If either path cannot be stat'ed, for example an output that does not exist yet,
// the answer is false and the export goes ahead.
bool same_file(const std::string &a, const std::string &b) {
  struct stat first {};
  struct stat second {};
  return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

}  // namespace

int run_show(const ShowOptions &options) {
  Engine engine;
  load_file(options.file, "cannot load " + options.file);
  if (!options.site.empty()) {
    const std::vector<Record> records = read_records(options.site);
    if (options.json) {
      const nlohmann::json document = {
          {"file", options.file}, {"site", options.site}, {"records", records_json(records)}};
      write_json(document, std::cout);
    } else {
      print_site_table(records, std::cout);
    }
    return kExitSuccess;
  }
  TextTable table({"Records", "Site"});
  nlohmann::json sites = nlohmann::json::array();
  // Each pass fills both the table and the JSON list; only one of them is printed afterwards,
  // depending on options.json.
  for (const std::string &site : list_sites()) {
    const size_t count = read_records(site).size();
    table.add_row({std::to_string(count), site});
    sites.push_back({{"site", site}, {"records", count}});
  }
  if (options.json) {
    write_json({{"file", options.file}, {"sites", sites}}, std::cout);
  } else {
    table.print(std::cout);
  }
  return kExitSuccess;
}

int run_export(const ExportOptions &options) {
  if (same_file(options.file, options.out)) {
    throw UsageError("export: " + options.out + " is the data file itself; exporting would overwrite it");
  }
  Engine engine;
  load_file(options.file, "cannot load " + options.file);
  save_tab_delimited_file(options.out, "cannot export to " + options.out);
  return kExitSuccess;
}

}  // namespace quorvel_cli
