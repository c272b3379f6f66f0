// The tab-delimited export: every site in table order with its title and
// units lines and one line per record. Lines end in "\r\n", written here, as
// the file is meant for spreadsheets that expect them.
#include "store/tab_export.h"

#include <algorithm>
#include <charconv>
#include <mutex>
#include <string_view>

#include "files.h"
#include "store/metric_store.h"
#include "store/site_metrics.h"
#include "store/time_text.h"

namespace sondex {
namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kTitles = "\tPing\tFind Site\tConnect\tRate\tElasped Time\r\n";
constexpr std::string_view kUnits = "\t(ms)\t(ms)\t(ms)\t(bytes/second)\t(seconds)\r\n";
constexpr int kMinExponentDigits = 3;

void append_int(int32_t value, std::string &out) {
  char digits[16];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, result.ptr);
}

}  // namespace

void append_elapsed_seconds(uint32_t elapsed_ms, std::string &out) {
  const double seconds = static_cast<double>(elapsed_ms) * 0.001;
  char buffer[32];
  const char *text = buffer;
  const char *end = std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::general, 6).ptr;
  const char *e = std::find(text, end, 'e');
  if (e == end) {
    out.append(text, end);
    return;
  }
  // to_chars writes at least two exponent digits; widen to three.
  const char *digits = e + 2;  // past "e" and the sign
  out.append(text, digits);
  out.append(static_cast<size_t>(std::max<ptrdiff_t>(0, kMinExponentDigits - (end - digits))), '0');
  out.append(digits, end);
}

std::string CSiteMetrics::current_as_text() const {
  std::string line;
  if (at_end()) return line;
  const PingMetric metric = current();
  line = time_text(metric.time_stamp);
  for (int32_t value : {metric.ping, metric.find_site, metric.connect, metric.rate}) {
    line += '\t';
    append_int(value, line);
  }
  line += '\t';
  append_elapsed_seconds(metric.elapsed, line);
  return line;
}

bool CMetricStore::save_tab_delimited(const char *file_name) {
  // Held from before the file is created until it is closed, so the file
  // shows the store at one moment; a worker's add_result waits meanwhile.
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  platform::FileWriter file;
  if (!file.create(file_name)) return false;
  bool ok = true;
  CSiteMetrics copy;
  CStatus ignored;  // step() cannot fail while a record is current
  std::string text;
  visit_sites([&](const std::string &address, const CSiteMetrics &metrics) {
    copy = metrics;
    text.assign(address).append(kLineEnd).append(kLineEnd).append(kTitles).append(kUnits);
    ok = file.write(text.data(), text.size());
    for (copy.rewind(); ok && !copy.at_end(); copy.step(ignored)) {
      text = copy.current_as_text();
      text.append(kLineEnd);
      ok = file.write(text.data(), text.size());
    }
    ok = ok && file.write("\r\n\r\n", 4);
    return ok;
  });
  // A failed export leaves the file that was there as it was. A failed
  // flush is a write that fell short; a failed close may have lost what was
  // written, so neither is reported as success.
  if (!ok) {
    file.discard();
    return false;
  }
  bool flushed = false;
  const bool closed = file.close(&flushed);
  return flushed && closed;
}

}  // namespace sondex
