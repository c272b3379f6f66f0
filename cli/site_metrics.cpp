/*
 * Folds stored probe records into per-site counters and latest values, and renders a snapshot of
 * those sites as Prometheus text exposition. SiteMetrics::add takes records one at a time in
 * order, so the latest values and the probe time follow the newest record that holds them.
 * exposition_text writes a HELP and TYPE header for each family, followed by one sample per site.
 * The kGauges table and kMeasurementNames are both read through the Measurement enum, so all three
 * must list measurements in the same order. Site labels are escaped once per call and reused by
 * every family.
 */
#include "site_metrics.h"

#include <charconv>
#include <ctime>

#include "text_escape.h"

namespace quorvel_cli {
namespace {

// One family of per-site gauges: its name, help text, the measurement it
// shows and the divisor from the record's unit to the exported base unit
// (milliseconds to seconds).
struct GaugeFamily {
  const char *name;
  const char *help;
  Measurement measurement;
  int divisor;
};

// A divisor of 1000 turns milliseconds into seconds; hops and rate are already in their exported
// units, so they keep 1.
constexpr GaugeFamily kGauges[] = {
    {"quorvel_site_hops", "Hops in the route to the site's host at the latest good measurement.", kHops, 1},
    {"quorvel_site_ping_seconds", "Round-trip time of a ping to the site's host.", kPing, 1000},
    {"quorvel_site_find_site_seconds", "Time taken to find the site (host-name lookup).", kFindSite, 1000},
    {"quorvel_site_connect_seconds", "Time taken to connect to the web server.", kConnect, 1000},
    {"quorvel_site_rate_bytes_per_second", "Download rate of the page.", kRate, 1},
    {"quorvel_site_elapsed_seconds", "Total time of the page download.", kElapsed, 1000},
};

// This array is indexed by Measurement, so its order must follow the enum.
constexpr const char *kMeasurementNames[kMeasurementCount] = {"hops",    "ping", "find_site",
                                                              "connect", "rate", "elapsed"};

// kElapsed and the count value both fall through to elapsed, so the switch covers every enumerator
// without a default.
int64_t measurement_value(const Record &record, Measurement measurement) {
  switch (measurement) {
    case kHops:
      return record.hops;
    case kPing:
      return record.ping;
    case kFindSite:
      return record.find_site;
    case kConnect:
      return record.connect;
    case kRate:
      return record.rate;
    case kElapsed:
    case kMeasurementCount:
      break;
  }
  return record.elapsed;
}

// A label value: valid UTF-8 (Prometheus drops a whole scrape over one
// invalid value), with backslash, double quote and line feed escaped.
std::string label_value(const std::string &text) {
  std::string escaped;
  escaped.reserve(text.size());
  // utf8_text runs first, so the %XX it writes passes through unchanged; for example, a quote in
  // an address comes out as a backslash and a quote.
  for (const char c : utf8_text(text)) {
    if (c == '\\') {
      escaped += "\\\\";
    } else if (c == '"') {
      escaped += "\\\"";
    } else if (c == '\n') {
      escaped += "\\n";
    } else {
      escaped += c;
    }
  }
  return escaped;
}

// An integer, or a double in its shortest form that reads back exactly.
template <typename Number>
void append_number(std::string &out, Number value) {
  char text[64];
  // 64 characters hold any int64 or shortest double. to_chars writes no terminator, so only the
  // characters up to end.ptr are appended.
  const auto end = std::to_chars(text, text + sizeof text, value);
  out.append(text, end.ptr);
}

void append_header(std::string &out, const char *name, const char *type, const char *help) {
  out += "# HELP ";
  out += name;
  out += ' ';
  out += help;
  out += "\n# TYPE ";
  out += name;
  out += ' ';
  out += type;
  out += '\n';
}

// One sample of a per-site family: the site's label, `extra` labels if any,
// and the value.
template <typename Value>
void append_sample(std::string &out, const char *name, const std::string &site_label, Value value,
                   const char *extra = nullptr) {
  out += name;
  out += "{site=\"";
  out += site_label;
  out += '"';
  if (extra != nullptr) {
    out += ',';
    out += extra;
  }
  out += "} ";
  append_number(out, value);
  out += '\n';
}

}  // namespace

void SiteMetrics::add(const Record &record) {
  // Every record is a probe; only one whose elapsed time is -1 counts as a failed probe.
  ++probes;
  if (failed(record)) ++failed_probes;
  for (int m = 0; m < kMeasurementCount; ++m) {
    const int64_t value = measurement_value(record, static_cast<Measurement>(m));
    // A -1 counts one failure of that measurement and keeps the earlier good value; for example,
    // ping -1 after ping 12 leaves latest ping at 12.
    if (value == -1) {
      ++failures[m];
    } else {
      latest[m] = value;
    }
  }
  // A time text that does not parse leaves the previous probe time in place.
  if (const std::optional<int64_t> time = time_stamp_of(record.time_text.data())) last_probe_time = time;
}

std::optional<int64_t> time_stamp_of(const std::string &time_text) {
  std::tm parts{};
  // The whole text must match, as in "Wed Jan 02 02:03:55 1980"; a missing year or any trailing
  // text gives none.
  const char *end = strptime(time_text.c_str(), "%a %b %d %H:%M:%S %Y", &parts);
  if (end == nullptr || *end != '\0') return std::nullopt;
  parts.tm_isdst = -1;  // the text is local time; let the zone rules decide
  const std::time_t seconds = std::mktime(&parts);
  // mktime returns -1 when the parts cannot be represented, and that case is reported as none.
  if (seconds == static_cast<std::time_t>(-1)) return std::nullopt;
  return static_cast<int64_t>(seconds);
}

std::string exposition_text(const MetricsSnapshot &snapshot, const std::string &version) {
  std::vector<std::string> labels;
  labels.reserve(snapshot.sites.size());
  // Each label is computed once here and reused by every per-site family below.
  for (const SiteMetrics &site : snapshot.sites) labels.push_back(label_value(site.site));

  std::string out;
  // This is only a size estimate to limit regrowth; output longer than it still works.
  out.reserve(256 + snapshot.sites.size() * 1400);
  append_header(out, "quorvel_up", "gauge", "1 while a monitoring series runs, 0 once it has ended.");
  out += "quorvel_up ";
  out += snapshot.running ? "1\n" : "0\n";
  append_header(out, "quorvel_build_info", "gauge", "The exporting program's version, always 1.");
  out += "quorvel_build_info{program=\"quorvel-cli\",version=\"" + label_value(version) + "\"} 1\n";
  append_header(out, "quorvel_rounds_total", "counter", "Rounds of probes completed since the program started.");
  out += "quorvel_rounds_total ";
  append_number(out, snapshot.rounds_done);
  out += '\n';
  append_header(out, "quorvel_rounds_planned", "gauge", "Rounds the series is to run; 0 runs until stopped.");
  out += "quorvel_rounds_planned ";
  append_number(out, snapshot.rounds_planned);
  out += '\n';

  append_header(out, "quorvel_site_probes_total", "counter", "Probes of the site, failed ones included.");
  for (size_t i = 0; i < snapshot.sites.size(); ++i) {
    append_sample(out, "quorvel_site_probes_total", labels[i], snapshot.sites[i].probes);
  }
  append_header(out, "quorvel_site_failed_probes_total", "counter",
                "Probes of the site that failed (no page was timed).");
  for (size_t i = 0; i < snapshot.sites.size(); ++i) {
    append_sample(out, "quorvel_site_failed_probes_total", labels[i], snapshot.sites[i].failed_probes);
  }
  append_header(out, "quorvel_site_measurement_failures_total", "counter",
                "Failed measurements of the site, by measurement; the gauge keeps its latest good value.");
  for (size_t i = 0; i < snapshot.sites.size(); ++i) {
    // Every site gets one sample for each of the six measurements, including counts of zero.
    for (int m = 0; m < kMeasurementCount; ++m) {
      const std::string measurement = std::string("measurement=\"") + kMeasurementNames[m] + '"';
      append_sample(out, "quorvel_site_measurement_failures_total", labels[i], snapshot.sites[i].failures[m],
                    measurement.c_str());
    }
  }
  for (const GaugeFamily &gauge : kGauges) {
    append_header(out, gauge.name, "gauge", gauge.help);
    for (size_t i = 0; i < snapshot.sites.size(); ++i) {
      const std::optional<int64_t> &value = snapshot.sites[i].latest[gauge.measurement];
      // A measurement that was never good for this site gets no sample, rather than a -1 or a 0.
      if (!value) continue;
      // A divisor of 1 keeps an integer sample; otherwise the value becomes a double, so 123 ms /
      // 1000 is printed as 0.123.
      if (gauge.divisor == 1) {
        append_sample(out, gauge.name, labels[i], *value);
      } else {
        append_sample(out, gauge.name, labels[i], static_cast<double>(*value) / gauge.divisor);
      }
    }
  }
  append_header(out, "quorvel_site_last_probe_timestamp_seconds", "gauge",
                "Time of the site's newest probe, in seconds since 1970.");
  for (size_t i = 0; i < snapshot.sites.size(); ++i) {
    // A site whose time texts never parsed gets no timestamp sample.
    if (const std::optional<int64_t> &time = snapshot.sites[i].last_probe_time) {
      append_sample(out, "quorvel_site_last_probe_timestamp_seconds", labels[i], *time);
    }
  }
  return out;
}

}  // namespace quorvel_cli
