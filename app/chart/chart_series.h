// ShowSeries: fills a chart with one kind of measurement of one monitored
// site's records (as read from the engine into a client::SiteRecords), one point per
// record in the order the engine keeps them, labelled with the record's time
// text. A failed measurement becomes the point "failed" of value 0.
//
// Kinds (the monitoring page's chart types, in order): 0 ping, 1 find site,
// 2 connect, 3 download rate, 4 total elapsed time in whole seconds. A kind
// outside 0 to 4 leaves the chart empty and keeps its unit and title. The
// chart is redrawn in every case.
//
// Thread safety: user-interface thread only.
#ifndef QUORVEL_APP_CHART_CHART_SERIES_H_
#define QUORVEL_APP_CHART_CHART_SERIES_H_

#include <cstddef>

#include "client/site_records.h"

class TChart;

// Shows `kind` of every record of `records`, replacing what the chart held.
void ShowSeries(TChart& chart, const client::SiteRecords& records, int kind);
// Adds the points of the records from index `first` on to a chart that
// shows `kind` of the records before it, and redraws; the points already
// there are not made again.
void AppendSeries(TChart& chart, const client::SiteRecords& records, int kind, size_t first);

#endif  // QUORVEL_APP_CHART_CHART_SERIES_H_
