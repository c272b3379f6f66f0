#include "record_lines.h"

#include <nlohmann/json.hpp>
#include <vector>

#include "site_data.h"
#include "site_metrics.h"
#include "text_escape.h"

namespace quorvel_cli {
namespace {

using nlohmann::json;

// One line a record, flushed, so that a reader sees each as it comes.
void write_line(std::ostream &out, const json &line) {
  write_json(line, out, -1);
  out.flush();
}

}  // namespace

RecordLines::RecordLines(std::ostream &out) : out_(out) {
  for (const std::string &site : list_sites()) written_[site] = read_records(site).size();
}

void RecordLines::site_began(const std::string &site) { current_site_ = site; }

void RecordLines::record_added() {
  // The engine's current site may be a name that is no site of the store
  // (simulated probes show a placeholder), or may have moved on already.
  if (written_.count(current_site_) != 0 && write_new(current_site_)) return;
  write_all_new();
}

void RecordLines::finish(bool halted, const std::string &data, bool saved) {
  write_all_new();
  write_line(out_, {{"type", "summary"},
                    {"records", records_},
                    {"rounds", rounds_},
                    {"halted", halted},
                    {"data", data.empty() ? json(nullptr) : json(data)},
                    {"saved", data.empty() ? json(nullptr) : json(saved)}});
}

bool RecordLines::write_new(const std::string &site) {
  size_t &written = written_[site];
  const std::vector<Record> records = read_records(site, written);
  const json fields = records_json(records);
  for (size_t i = 0; i < records.size(); ++i) {
    json line = {{"type", "record"}, {"site", site}};
    const std::optional<int64_t> time_stamp = time_stamp_of(records[i].time_text.data());
    line["time_stamp"] = time_stamp ? json(*time_stamp) : json(nullptr);
    line.update(fields[i]);
    write_line(out_, line);
  }
  written += records.size();
  records_ += records.size();
  return !records.empty();
}

void RecordLines::write_all_new() {
  for (const std::string &site : list_sites()) write_new(site);
}

}  // namespace quorvel_cli
