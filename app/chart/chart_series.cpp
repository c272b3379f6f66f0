/*
 * Turns one site's records into chart points for one of five kinds of measurement. kKinds gives
 * each kind its unit and the start of its title, and PointValue picks the matching field and
 * reports failures. ShowSeries empties the chart and sets the texts, and AppendSeries adds the
 * points and redraws.
 */
#include "chart/chart_series.h"

#include <cstdint>

#include "chart/chart.h"
#include "client/half_even.h"

namespace {

// A field holding -1 (all bits set for the unsigned elapsed time) marks a
// failed measurement.
constexpr int32_t kFailed = -1;

struct SeriesKind {
  const char* unit;
  const char* title;
};

// The kind indexes this table; each title ends in an open bracket that ShowSeries closes after the
// site name.
constexpr SeriesKind kKinds[] = {
    {"milliseconds", "Ping Times ("},
    {"milliseconds", "Time Taken to Find Web Site ("},
    {"milliseconds", "Time Taken to Connect to Web Server ("},
    {"bytes/second", "Web Page Download Rate ("},
    {"seconds", "Total Elasped Time (web page download - text only) ("},
};
constexpr int kKindCount = static_cast<int>(sizeof(kKinds) / sizeof(kKinds[0]));

// The chart value of `kind`'s field of `view`; false for a failed measurement.
bool PointValue(const client::MetricRecord& view, int kind, int32_t* value) {
  // Callers check kind against kKindCount first, so the default case is kind 4.
  switch (kind) {
    case 0:
      *value = view.ping;
      break;
    case 1:
      *value = view.find_site;
      break;
    case 2:
      *value = view.connect;
      break;
    case 3:
      *value = view.rate;
      break;
    default:
      if (view.elapsed == kFailed) return false;
      // Whole seconds of the unsigned milliseconds: 1500 ms and 2500 ms both
      // give 2.
      *value = static_cast<int32_t>(DivideHalfEven(static_cast<uint32_t>(view.elapsed), 1000));
      return true;
  }
  // Kinds 0 to 3 fail only when the field is exactly -1; other negative values pass through.
  return *value != kFailed;
}

}  // namespace

void ShowSeries(TChart& chart, const client::SiteRecords& records, int kind) {
  chart.ClearPoints();
  // An out-of-range kind keeps the old unit and title, though the points are still cleared.
  if (kind >= 0 && kind < kKindCount) {
    chart.SetUnitText(QString::fromLatin1(kKinds[kind].unit));
    chart.SetTitleText(QString::fromLatin1(kKinds[kind].title) + QString::fromStdString(records.Site()) +
                       QLatin1Char(')'));
  }
  AppendSeries(chart, records, kind, 0);
}

void AppendSeries(TChart& chart, const client::SiteRecords& records, int kind, size_t first) {
  if (kind >= 0 && kind < kKindCount) {
    const std::vector<client::MetricRecord>& all = records.Records();
    for (size_t i = first; i < all.size(); ++i) {
      int32_t value = 0;
      if (PointValue(all[i], kind, &value)) {
        // A failed record still takes a point, so record i is chart point i, which lets
        // AppendSeries start at the earlier record count.
        chart.AddPoint(QString::fromUtf8(all[i].time_text.data()), value);
      } else {
        chart.AddPoint(QStringLiteral("failed"), 0);
      }
    }
  }
  chart.Redraw();
}
