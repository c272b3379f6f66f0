// Simulated probes: made-up measurements without touching the network.
#include "clock.h"
#include "core/subscriber.h"
#include "monitor/monitor.h"

namespace sondex {
namespace {

constexpr uint32_t kStepMs = 1000;  // between the simulated progress events

}  // namespace

// Fills the record with random values, then posts four progress events with a kStepMs wait between
// each pair, so one call takes about three seconds.
void CMonitor::simulate_probe(const std::string &, PingMetric &record, CStatus &) {
  platform::seed_random(static_cast<uint32_t>(platform::calendar_seconds()));
  // Each value is a remainder plus an offset: find_site falls in 2 to 11, connect in 5 to 49, ping
  // in 200 to 299 and hops in 2 to 13.
  record.find_site = platform::next_random() % 10 + 2;
  record.connect = platform::next_random() % 45 + 5;
  // rate moves in steps of 1000 from 10000 to 69000; elapsed moves in steps of 10000 from 60000 to
  // 650000.
  record.rate = (platform::next_random() % 60 + 10) * 1000;
  record.elapsed = static_cast<uint32_t>((platform::next_random() % 60 + 6) * 10000);
  record.ping = platform::next_random() % 100 + 200;
  record.hops = platform::next_random() % 12 + 2;
  record.time_stamp = now_stamp();

  subscriber().notify(Event::resolving_name);
  set_current_site(kPlaceholderHost);
  platform::sleep_ms(kStepMs);
  subscriber().notify(Event::connecting);
  platform::sleep_ms(kStepMs);
  subscriber().notify(Event::recieving_responses);
  platform::sleep_ms(kStepMs);
  subscriber().notify(Event::response_recieved);
}

}  // namespace sondex
