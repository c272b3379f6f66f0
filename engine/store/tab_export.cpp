// The tab-delimited export: every site in table order with its title and
// units lines and one line per record. Lines end in "\r\n", written here, as
// the file is meant for spreadsheets that expect them.
#include "store/tab_export.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <memory>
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
// The longest elapsed seconds ("4.29497e+006" has 12 characters) and the
// longest record line.
constexpr size_t kMaxSeconds = 16;
constexpr size_t kMaxLine = kTimeTextLength + 4 * 12 + 1 + kMaxSeconds + kLineEnd.size();

char *put_int(int32_t value, char *out) { return std::to_chars(out, out + 11, value).ptr; }

char *put_elapsed_seconds(uint32_t elapsed_ms, char *out) {
  // Below 1,000,000 ms the six significant digits hold every digit of the
  // milliseconds, so the seconds are written exactly from the integer: the
  // same text as the general format gives, without its cost.
  if (elapsed_ms < 1000000) {
    out = put_int(static_cast<int32_t>(elapsed_ms / 1000), out);
    const uint32_t fraction = elapsed_ms % 1000;
    if (fraction == 0) return out;
    const char digits[3] = {static_cast<char>('0' + fraction / 100), static_cast<char>('0' + fraction / 10 % 10),
                            static_cast<char>('0' + fraction % 10)};
    size_t length = 3;
    while (digits[length - 1] == '0') --length;
    *out++ = '.';
    return std::copy(digits, digits + length, out);
  }
  const double seconds = static_cast<double>(elapsed_ms) * 0.001;
  char buffer[32];
  const char *end = std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::general, 6).ptr;
  const char *e = std::find(static_cast<const char *>(buffer), end, 'e');
  if (e == end) return std::copy(static_cast<const char *>(buffer), end, out);
  // to_chars writes at least two exponent digits; widen to three.
  const char *digits = e + 2;  // past "e" and the sign
  out = std::copy(static_cast<const char *>(buffer), digits, out);
  out = std::fill_n(out, std::max<ptrdiff_t>(0, kMinExponentDigits - (end - digits)), '0');
  return std::copy(digits, end, out);
}

// The record line after its time text: the four measurements and the
// elapsed seconds, each after a tab.
char *put_measurements(const PingMetric &metric, char *out) {
  for (int32_t value : {metric.ping, metric.find_site, metric.connect, metric.rate}) {
    *out++ = '\t';
    out = put_int(value, out);
  }
  *out++ = '\t';
  return put_elapsed_seconds(metric.elapsed, out);
}

// The time texts of the export's records. Records come in runs within a
// day, whose texts differ only in the time of day, so only that is written
// anew while the day stays the same.
class TimeTexts {
 public:
  // The 24 characters of the time text of `time_stamp`.
  const char *text_of(int32_t time_stamp) {
    int64_t wall = 0;
    const bool known = cache_.to_wall_seconds(time_stamp, &wall);
    // West of Greenwich the first hours of 1970 are before the local epoch.
    const int64_t day = known ? (wall - (wall < 0 ? kSecondsPerDay - 1 : 0)) / kSecondsPerDay : kNoDay;
    if (known && day == day_) {
      const int64_t second = wall - day * kSecondsPerDay;
      put_two_digits(static_cast<int>(second / 3600), text_ + kHourAt);
      put_two_digits(static_cast<int>(second / 60 % 60), text_ + kHourAt + 3);
      put_two_digits(static_cast<int>(second % 60), text_ + kHourAt + 6);
      return text_;
    }
    std::tm local{};
    if (!cache_.to_fields(time_stamp, &local)) cache_.to_fields(0, &local);
    format_time_text(local, text_);
    day_ = day;
    return text_;
  }

 private:
  static constexpr int64_t kSecondsPerDay = 86400;
  static constexpr int64_t kNoDay = std::numeric_limits<int64_t>::min();
  static constexpr size_t kHourAt = 11;  // "Wed Jan 02 " comes first

  static void put_two_digits(int value, char *out) {
    out[0] = static_cast<char>('0' + value / 10);
    out[1] = static_cast<char>('0' + value % 10);
  }

  LocalTimeCache cache_;
  int64_t day_ = kNoDay;
  char text_[kTimeTextLength + 1];
};

// The export's text on its way to the file, passed on in pieces of
// kPieceSize; the first failed write ends all writing.
class ExportText {
 public:
  explicit ExportText(platform::FileWriter &file) : file_(file), piece_(new char[kPieceSize]) {}

  // Room for `size` bytes (at most kPieceSize) at the end of the text.
  char *room(size_t size) {
    if (kPieceSize - used_ < size) pass_on();
    return piece_.get() + used_;
  }
  void used_up_to(const char *end) { used_ = static_cast<size_t>(end - piece_.get()); }
  void append(std::string_view text) {
    if (text.size() > kPieceSize) {
      pass_on();
      ok_ = ok_ && file_.write(text.data(), text.size());
      return;
    }
    used_up_to(std::copy(text.begin(), text.end(), room(text.size())));
  }
  // Passes the text so far to the file; false once any write has failed.
  bool pass_on() {
    ok_ = ok_ && file_.write(piece_.get(), used_);
    used_ = 0;
    return ok_;
  }
  bool ok() const { return ok_; }

 private:
  static constexpr size_t kPieceSize = 128 * 1024;

  platform::FileWriter &file_;
  std::unique_ptr<char[]> piece_;
  size_t used_ = 0;
  bool ok_ = true;
};

}  // namespace

void append_elapsed_seconds(uint32_t elapsed_ms, std::string &out) {
  char text[kMaxSeconds];
  out.append(text, put_elapsed_seconds(elapsed_ms, text));
}

std::string CSiteMetrics::current_as_text() const {
  std::string line;
  if (at_end()) return line;
  const PingMetric metric = current();
  char text[kMaxLine];
  format_time_text(metric.time_stamp, text);
  return line.append(text, put_measurements(metric, text + kTimeTextLength));
}

bool CMetricStore::save_tab_delimited(const char *file_name) {
  // Held from before the file is created until it is closed, so the file
  // shows the store at one moment; a worker's add_result waits meanwhile.
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  platform::FileWriter file;
  if (!file.create(file_name)) return false;
  TimeTexts times;
  ExportText text(file);
  visit_sites([&](const std::string &address, const CSiteMetrics &metrics) {
    text.append(address);
    text.append(kLineEnd);
    text.append(kLineEnd);
    text.append(kTitles);
    text.append(kUnits);
    metrics.for_each_run([&](const PingMetric *records, size_t count) {
      for (size_t i = 0; i < count && text.ok(); ++i) {
        char *line = text.room(kMaxLine);
        std::copy_n(times.text_of(records[i].time_stamp), kTimeTextLength, line);
        char *end = put_measurements(records[i], line + kTimeTextLength);
        text.used_up_to(std::copy(kLineEnd.begin(), kLineEnd.end(), end));
      }
    });
    text.append(kLineEnd);
    text.append(kLineEnd);
    return text.ok();
  });
  const bool ok = text.pass_on();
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
