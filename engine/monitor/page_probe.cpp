// The real-mode probe of a site: one ICMP echo to its host, then a timed
// fetch of its page.
//
// Neither step can reach the network yet: both fail as a probe whose ICMP
// service cannot be loaded fails, so the worker stores the site's record
// with every measurement marked failed rather than a made-up success.
#include "clock.h"
#include "monitor/monitor.h"

namespace sondex {

void CMonitor::ping_step(const std::string &, PingMetric &record, CStatus &status) {
  status.set_unknown(kIcmpNotLoaded);
  record.hops = 0;
  record.ping = 0;
  record.time_stamp = static_cast<int32_t>(platform::calendar_seconds());
}

void CMonitor::probe_page(const std::string &, PingMetric &record, CStatus &status) {
  record.time_stamp = static_cast<int32_t>(platform::calendar_seconds());
  status.set_unknown(kIcmpNotLoaded);
}

}  // namespace sondex
