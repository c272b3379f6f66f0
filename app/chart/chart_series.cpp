#include "chart/chart_series.h"

#include <cstdint>

#include "binding/engine_binding.h"
#include "chart/chart.h"
#include "common/half_even.h"

namespace {

// A field holding -1 (all bits set for the unsigned elapsed time) marks a
// failed measurement.
constexpr int32_t kFailed = -1;

struct SeriesKind {
  const char* unit;
  const char* title;
};

constexpr SeriesKind kKinds[] = {
    {"milliseconds", "Ping Times ("},
    {"milliseconds", "Time Taken to Find Web Site ("},
    {"milliseconds", "Time Taken to Connect to Web Server ("},
    {"bytes/second", "Web Page Download Rate ("},
    {"seconds", "Total Elasped Time (web page download - text only) ("},
};
constexpr int kKindCount = static_cast<int>(sizeof(kKinds) / sizeof(kKinds[0]));

// The chart value of `kind`'s field of `view`; false for a failed measurement.
bool PointValue(const PingMetricView& view, int kind, int32_t* value) {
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
      if (view.elapsed == static_cast<uint32_t>(kFailed)) return false;
      // Whole seconds: 1500 ms and 2500 ms both give 2.
      *value = static_cast<int32_t>(DivideHalfEven(view.elapsed, 1000));
      return true;
  }
  return *value != kFailed;
}

}  // namespace

void ShowSeries(TChart& chart, const QString& site, int kind) {
  chart.ClearPoints();
  char time_text[64] = {};
  PingMetricView view{};
  view.time_text = time_text;
  TError error;
  uint16_t iterator = 0;
  engine::initialize_metric_iterator(&iterator, site, error);

  const bool known_kind = kind >= 0 && kind < kKindCount;
  if (known_kind) {
    chart.SetUnitText(QString::fromLatin1(kKinds[kind].unit));
    chart.SetTitleText(QString::fromLatin1(kKinds[kind].title) + site + QLatin1Char(')'));
  }

  while (error.IsOk() && !engine::is_empty(&iterator, error)) {
    engine::metric_of(&iterator, &view, error);
    if (!error.IsOk()) break;
    if (known_kind) {
      int32_t value = 0;
      if (PointValue(view, kind, &value)) {
        chart.AddPoint(QString::fromUtf8(time_text), value);
      } else {
        chart.AddPoint(QStringLiteral("failed"), 0);
      }
    }
    engine::next(&iterator, error);
  }
  chart.Redraw();
}
