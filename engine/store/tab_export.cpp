// The tab-delimited export: every site in table order with its title and
// units lines and one line per record. Lines end in "\r\n", written here, as
// the file is meant for spreadsheets that expect them.
#include "store/tab_export.h"

#include <algorithm>
#include <charconv>
#include <mutex>
#include <string_view>

#include "files.h"
#include "store/local_time.h"
#include "store/metric_store.h"
#include "store/site_metrics.h"
#include "store/time_text.h"

namespace sondex {
namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kTitles = "\tPing\tFind Site\tConnect\tRate\tElasped Time\r\n";
constexpr std::string_view kUnits = "\t(ms)\t(ms)\t(ms)\t(bytes/second)\t(seconds)\r\n";
constexpr int kMinExponentDigits = 3;
// The export passes its text to the file in pieces of about this size.
constexpr size_t kExportPiece = 64 * 1024;

void append_int(int32_t value, std::string &out) {
  char digits[16];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, result.ptr);
}

// The record line after its time text: the four measurements and the
// elapsed seconds, each after a tab.
void append_measurements(const PingMetric &metric, std::string &out) {
  for (int32_t value : {metric.ping, metric.find_site, metric.connect, metric.rate}) {
    out += '\t';
    append_int(value, out);
  }
  out += '\t';
  append_elapsed_seconds(metric.elapsed, out);
}

// The time text of a record through the export's cache.
void append_time_text(int32_t time_stamp, LocalTimeCache &cache, std::string &out) {
  std::tm local{};
  if (!cache.to_fields(time_stamp, &local)) cache.to_fields(0, &local);
  char text[kTimeTextLength + 1];
  format_time_text(local, text);
  out.append(text, kTimeTextLength);
}

}  // namespace

void append_elapsed_seconds(uint32_t elapsed_ms, std::string &out) {
  // Below 1,000,000 ms the six significant digits hold every digit of the
  // milliseconds, so the seconds are written exactly from the integer: the
  // same text as the general format gives, without its cost.
  if (elapsed_ms < 1000000) {
    append_int(static_cast<int32_t>(elapsed_ms / 1000), out);
    uint32_t fraction = elapsed_ms % 1000;
    if (fraction != 0) {
      char digits[4] = {'.', static_cast<char>('0' + fraction / 100), static_cast<char>('0' + fraction / 10 % 10),
                        static_cast<char>('0' + fraction % 10)};
      size_t length = 4;
      while (digits[length - 1] == '0') --length;
      out.append(digits, length);
    }
    return;
  }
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
  append_measurements(metric, line);
  return line;
}

bool CMetricStore::save_tab_delimited(const char *file_name) {
  // Held from before the file is created until it is closed, so the file
  // shows the store at one moment; a worker's add_result waits meanwhile.
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  platform::FileWriter file;
  if (!file.create(file_name)) return false;
  bool ok = true;
  LocalTimeCache cache;
  std::string text;
  text.reserve(2 * kExportPiece);
  const auto pass_on = [&](size_t at_least) {
    if (text.size() >= at_least) {
      ok = file.write(text.data(), text.size());
      text.clear();
    }
    return ok;
  };
  visit_sites([&](const std::string &address, const CSiteMetrics &metrics) {
    text.append(address).append(kLineEnd).append(kLineEnd).append(kTitles).append(kUnits);
    metrics.for_each_run([&](const PingMetric *records, size_t count) {
      for (size_t i = 0; i < count && pass_on(kExportPiece); ++i) {
        append_time_text(records[i].time_stamp, cache, text);
        append_measurements(records[i], text);
        text.append(kLineEnd);
      }
    });
    text.append(kLineEnd).append(kLineEnd);
    return pass_on(kExportPiece);
  });
  pass_on(0);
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
