// The engine's sites and records as quorvel-cli reads, shows and keeps them.
//
// All functions call the engine (which must be started) from the calling
// thread and throw CommandError when it reports a failure.
#ifndef QUORVEL_CLI_SITE_DATA_H_
#define QUORVEL_CLI_SITE_DATA_H_

#include <cstdint>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <vector>

#include "client/metric_record.h"

namespace quorvel_cli {

// One stored probe of a site, as the metric iterator gives it.
using Record = client::MetricRecord;
// Whether the probe failed: its elapsed time is -1 (all bits).
inline bool failed(const Record &record) { return record.elapsed == -1; }

// The engine's sites in the URL iterator's order (the desktop program's).
std::vector<std::string> list_sites();
// The records of `site`, oldest first, less the first `skip` of them; 502 for
// a site the engine lacks.
std::vector<Record> read_records(const std::string &site, size_t skip = 0);
// How many records `site` holds, counted without reading them; 502 for a site
// the engine lacks.
size_t count_records(const std::string &site);

// Deletes the new files that savers of `path` began and never finished
// because they were killed (their process is gone); files of a save under
// way in a living process are left alone.
void remove_abandoned_saves(const std::string &path);

// One site's table as the monitoring page shows it (client/record_texts.h):
// time text, Ping, Find Site, Connect, Rate (bytes/sec), Elasped Time.
void print_site_table(const std::vector<Record> &records, std::ostream &out);
// The same records for scripts: failed measurements are null.
nlohmann::json records_json(const std::vector<Record> &records);

}  // namespace quorvel_cli

#endif  // QUORVEL_CLI_SITE_DATA_H_
