/*
 * Reads the engine's site list and a site's records through port objects, and turns records into a
 * terminal table or a JSON array; it also deletes leftover save files that sit beside a given
 * path. count_records and read_records both go through walk_records, which makes a single
 * client::ReadMetrics call that counts the records it skips and collects the rest. Each read ends
 * with the port's check, which is given a message saying what failed.
 */
#include "site_data.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "client/record_texts.h"
#include "client/site_records.h"
#include "engine_port.h"
#include "text_table.h"

namespace quorvel_cli {
namespace {

using nlohmann::json;

// -1 marks a failed measurement, so it becomes JSON null; any other value is kept as a number.
json measurement_json(int32_t value) { return value == -1 ? json(nullptr) : json(value); }

}  // namespace

std::vector<std::string> list_sites() {
  CliSitePort port;
  std::vector<std::string> sites = client::ReadSites(port);
  // The check runs after every read, so a failure the port recorded during ReadSites is reported
  // with this message.
  port.check("reading the sites failed");
  return sites;
}

namespace {

// The records of `site` after the first `skip`; how many it walked past.
size_t walk_records(const std::string &site, size_t skip, std::vector<Record> *records) {
  CliMetricPort port;
  size_t passed = 0;
  if (!client::ReadMetrics(port, site, skip, &passed, records)) {
    // When the port says the read never started, the message names only the site; otherwise it
    // says the reading failed.
    port.check(port.start_failed() ? "site " + site : "reading the records of " + site + " failed");
  }
  return passed;
}

}  // namespace

size_t count_records(const std::string &site) {
  std::vector<Record> none;
  // Skipping SIZE_MAX collects no records, so the number walked past is the count that comes back.
  return walk_records(site, SIZE_MAX, &none);
}

std::vector<Record> read_records(const std::string &site, size_t skip) {
  std::vector<Record> records;
  // The count walked past is not needed here; only the records after the skip are returned.
  walk_records(site, skip, &records);
  return records;
}

void remove_abandoned_saves(const std::string &path) {
  std::string target = path;
  // Resolving follows symlinks, so save files are looked for beside the real file; if resolving
  // fails, the path is used as given.
  if (char *resolved = realpath(path.c_str(), nullptr)) {
    target = resolved;
    std::free(resolved);
  }
  const size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash + 1);
  // For example, "/data/x.json" gives the folder "/data/" and the prefix ".x.json.saving-"; a bare
  // "x.json" gives the folder ".".
  const std::string prefix = "." + (slash == std::string::npos ? target : target.substr(slash + 1)) + ".saving-";
  DIR *listing = opendir(folder.c_str());
  if (listing == nullptr) return;
  while (const dirent *entry = readdir(listing)) {
    const std::string name = entry->d_name;
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    // ".NAME.saving-PID-N": only a saver that is gone has abandoned it.
    const char *digits = name.c_str() + prefix.size();
    char *end = nullptr;
    errno = 0;
    const long pid = std::strtol(digits, &end, 10);
    // After the prefix there must be a positive pid that fits an int, followed by '-'; any other
    // name is skipped.
    if (end == digits || *end != '-' || errno != 0 || pid <= 0 || pid > INT_MAX) continue;
    // Signal 0 only tests whether the process exists. The file is removed only when that test
    // fails with ESRCH, so a living saver, or one this process may not signal, keeps its file.
    if (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    // The name is removed relative to the open directory's descriptor, so it refers to the folder
    // that was listed.
    unlinkat(dirfd(listing), name.c_str(), 0);
  }
  closedir(listing);
}

void print_site_table(const std::vector<Record> &records, std::ostream &out) {
  using client::MeasurementText;
  TextTable table({std::begin(client::kRecordColumnTitles), std::end(client::kRecordColumnTitles)});
  for (const Record &r : records) {
    table.add_row({r.time_text.data(), MeasurementText(r.ping), MeasurementText(r.find_site),
                   MeasurementText(r.connect), MeasurementText(r.rate), client::ElapsedText(r.elapsed)});
  }
  table.print(out);
}

json records_json(const std::vector<Record> &records) {
  json list = json::array();
  for (const Record &r : records) {
    list.push_back({{"time", r.time_text.data()},
                    {"hops", measurement_json(r.hops)},
                    {"ping_ms", measurement_json(r.ping)},
                    {"find_site_ms", measurement_json(r.find_site)},
                    {"connect_ms", measurement_json(r.connect)},
                    {"rate_bytes_per_s", measurement_json(r.rate)},
                    {"elapsed_ms", failed(r) ? json(nullptr) : json(static_cast<uint32_t>(r.elapsed))}});
  }
  return list;
}

}  // namespace quorvel_cli
