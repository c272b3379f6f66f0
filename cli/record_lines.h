// `monitor --json`: every record of the series as one JSON object on a line
// of its own as soon as it is stored, then one summary line, so a series can
// be piped into jq or a log shipper while it runs.
//
//   {"connect_ms":39,"elapsed_ms":310000,"find_site_ms":8,"hops":12,"ping_ms":293,
//    "rate_bytes_per_s":48000,"site":"http://example.com/",
//    "time":"Sun Dec 13 05:40:06 2026","time_stamp":1797140406,"type":"record"}
//   {"data":null,"halted":false,"records":1,"rounds":1,"saved":null,"type":"summary"}
//
// A failed measurement is null. Records a loaded data file already held are
// not written. Each line is flushed as it is written. Texts that are not
// UTF-8 have their bad bytes replaced, so a line is always valid JSON.
//
// Calls the engine: use it from the thread that calls the engine exports,
// after the data file is loaded and the sites are scheduled.
#ifndef QUORVEL_CLI_RECORD_LINES_H_
#define QUORVEL_CLI_RECORD_LINES_H_

#include <cstdint>
#include <ostream>
#include <string>
#include <unordered_map>

namespace quorvel_cli {

class RecordLines {
 public:
  // Notes how many records each site holds now; only later ones are
  // written. `out` must outlive the writer.
  explicit RecordLines(std::ostream &out);

  // The worker began probing `site` (its next record is most likely that
  // site's; any text is taken).
  void site_began(const std::string &site);
  // The worker stored a record: writes every record not yet written,
  // looking at the site being probed first and at every site when that one
  // shows nothing new.
  void record_added();
  void round_finished() { ++rounds_; }
  // Writes what is still unwritten, then the summary line. `data`: the data
  // file, empty for none; `saved`: whether it was saved at the end.
  void finish(bool halted, const std::string &data, bool saved);

 private:
  // Writes the site's records not yet written; false when there were none.
  bool write_new(const std::string &site);
  void write_all_new();

  std::ostream &out_;
  std::unordered_map<std::string, size_t> written_;  // records of each site seen so far
  std::string current_site_;
  uint64_t records_ = 0;
  uint64_t rounds_ = 0;
};

}  // namespace quorvel_cli

#endif  // QUORVEL_CLI_RECORD_LINES_H_
