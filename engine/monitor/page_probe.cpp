// The real-mode probe of a site: one ICMP echo to its host, then a timed
// fetch of its page over HTTP.
//
// The page's phases are timed from the session's notifications: find_site
// runs from just before the server is named to the end of the name lookup,
// connect from there to the established connection, and elapsed from just
// before the request is sent to the end of the body, so it includes the
// lookup and the connection and the rate is the body over all of it.
//
// The session bounds every fetch (platform::HttpLimits): a page that never
// ends, or comes a byte at a time, is cut off at the deadline or the body
// cap and counts as far as it came, so the series always reaches the next
// site.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>

#include "clock.h"
#include "core/subscriber.h"
#include "diag/pinger.h"
#include "http_session.h"
#include "monitor/monitor.h"
#include "site_address.h"

namespace sondex {
namespace {

constexpr char kAgent[] = "Quorvel";
constexpr char kUserName[] = "qvagent";
// Body pieces are read into one buffer of 1024 bytes, one byte short of it.
constexpr size_t kPieceSize = 1023;

// The millisecond clock of the phases. Kept in 32 bits like the phase mark;
// differences are taken modulo 2^32 so a wrap of the mark does not matter.
int32_t clock_ms() { return static_cast<int32_t>(static_cast<uint32_t>(platform::steady_ms())); }
int32_t ms_since(int32_t mark, int32_t now) {
  return static_cast<int32_t>(static_cast<uint32_t>(now) - static_cast<uint32_t>(mark));
}

// Bytes per second over `elapsed_ms`; -1 when no time passed. A rate beyond
// the record's range (a fast loopback page) is held at its largest value
// rather than overflowing.
int32_t rate_of(uint64_t bytes, uint32_t elapsed_ms) {
  if (elapsed_ms == 0) return -1;
  const double rate = static_cast<double>(bytes) / (elapsed_ms * 0.001);
  constexpr double kLargest = std::numeric_limits<int32_t>::max();
  return rate >= kLargest ? std::numeric_limits<int32_t>::max() : static_cast<int32_t>(rate);
}

}  // namespace

void CMonitor::ping_step(const std::string &address, PingMetric &record, CStatus &status) {
  ipv6_ping_host_.clear();
  CPinger pinger;
  pinger.set_halt_check([this] { return halt_requested(); });
  if (series_icmp_) {
    pinger.use_icmp(*series_icmp_, status);
  } else {
    pinger.load_icmp(status);
  }
  const std::optional<std::string> host = platform::ping_host_of(address);
  if (!host) {
    set_bad_address(status);
    return;
  }
  EchoPair pair;
  if (status.is_ok()) pinger.echo_host(*host, &pair, status);
  if (pinger.destination().ipv6) ipv6_ping_host_ = *host;
  if (status.is_ok()) {
    record.hops = 0;
    record.ping = pair.round_trip_ms;
  } else {
    record.hops = 0;
    record.ping = 0;
  }
  record.time_stamp = now_stamp();
}

void CMonitor::on_internet_status(platform::HttpStatus what) {
  switch (what) {
    case platform::HttpStatus::resolving_name:
      subscriber().notify(Event::resolving_name);
      break;
    case platform::HttpStatus::name_resolved: {
      const int32_t t = clock_ms();
      phase_times_.find_site = ms_since(phase_clock_, t);
      subscriber().notify(Event::connecting);
      phase_clock_ = t;
      break;
    }
    case platform::HttpStatus::connected_to_server: {
      const int32_t t = clock_ms();
      phase_times_.connect = ms_since(phase_clock_, t);
      phase_clock_ = t;
      break;
    }
    case platform::HttpStatus::receiving_response:
      subscriber().notify(Event::recieving_responses);
      break;
  }
}

void CMonitor::probe_page(const std::string &address, PingMetric &record, CStatus &status) {
  // A probe whose notifications do not all come must not report an earlier
  // probe's phases.
  phase_times_ = PingMetric{};
  page_halted_ = false;
  std::unique_ptr<platform::HttpSession> session = platform::open_http_session(kAgent);
  if (session != nullptr) {
    session->set_status_callback([this](platform::HttpStatus what) { on_internet_status(what); });
    // A halt abandons a transfer that would otherwise wait out the time-outs.
    session->set_halt_check([this] {
      if (halt_requested()) page_halted_ = true;
      return page_halted_;
    });
  }
  record.time_stamp = now_stamp();

  const std::optional<platform::PageAddress> page = platform::page_address_of(address);
  if (!page) {
    set_bad_address(status);
    return;
  }

  platform::IpAddress literal;
  const bool ipv6 =
      platform::read_ipv6_text(page->host, &literal) || preferred_family() == platform::AddressFamily::ipv6 ||
      (preferred_family() == platform::AddressFamily::any && !ipv6_ping_host_.empty() && page->host == ipv6_ping_host_);
  phase_clock_ = clock_ms();
  if (session != nullptr) session->set_ipv6(ipv6);
  if (session == nullptr || !session->connect(page->host, kUserName)) {
    status.set(kProbeFailed, "CMonitor", "probe.InternetOpen");
    return;
  }
  const bool opened = session->open_request(page->path);
  const int32_t start = clock_ms();
  if (!opened || !session->send_request()) {
    status.set(kProbeFailed, "CMonitor", "probe.SendRequest");
    return;
  }

  std::string code;
  if (!session->status_code(&code)) {
    status.set(kProbeFailed, "CMonitor", "probe.HttpQueryInfo");
  } else if (code.empty() || code[0] != '2') {
    status.set(kProbeFailed, "CMonitor", "probe.HttpQueryInfo not 2xx");
  }
  uint64_t bytes = 0;
  if (status.is_ok()) {
    // A failed read ends the reading; the page counts as far as it came,
    // the bytes that the failed read still brought included.
    size_t count = 0;
    for (;;) {
      const bool read = session->read(kPieceSize, &count);
      bytes += count;
      if (!read || count < kPieceSize) break;
    }
  }

  const uint32_t elapsed = static_cast<uint32_t>(ms_since(start, clock_ms()));
  phase_times_.elapsed = elapsed;
  phase_times_.rate = rate_of(bytes, elapsed);
  record.find_site = phase_times_.find_site;
  record.connect = phase_times_.connect;
  record.rate = phase_times_.rate;
  record.elapsed = phase_times_.elapsed;

  if (!session->close_request()) status.set(kClose, "CMonitor", "probe.the_request");
  if (!session->close_connection()) status.set(kClose, "CMonitor", "probe.the_HTTP_connection");
}

}  // namespace sondex
