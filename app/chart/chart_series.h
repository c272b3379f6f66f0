// ShowSeries: fills a chart with one kind of measurement of one monitored
// site, read from the engine through the metric iterator, one point per
// record in the order the engine keeps them, labelled with the record's time
// text. A failed measurement becomes the point "failed" of value 0.
//
// Kinds (the monitoring page's chart types, in order): 0 ping, 1 find site,
// 2 connect, 3 download rate, 4 total elapsed time in whole seconds. A kind
// outside 0 to 4 leaves the chart empty and keeps its unit and title. An
// engine failure (an unknown site, say) ends the series where it stands;
// nothing is shown. The chart is redrawn in every case.
//
// Thread safety: user-interface thread only (the engine's iterator cursors
// are not locked).
#ifndef QUORVEL_APP_CHART_CHART_SERIES_H_
#define QUORVEL_APP_CHART_CHART_SERIES_H_

#include <QString>

class TChart;

void ShowSeries(TChart& chart, const QString& site, int kind);

#endif  // QUORVEL_APP_CHART_CHART_SERIES_H_
