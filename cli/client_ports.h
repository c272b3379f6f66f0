// CliMetricPort, CliSitePort and CliRoutePort: the client layer's ports over
// the engine's metric, URL and route iterators, each call framed by one
// EngineCall. The client stops at a port's first failure, so the call that
// failed is the port's last: check() then reports it as quorvel-cli reports
// every engine failure.
//
// Thread safety: one thread at a time, as the engine's iterator cursors.
#ifndef QUORVEL_CLI_CLIENT_PORTS_H_
#define QUORVEL_CLI_CLIENT_PORTS_H_

#include <cstdint>
#include <string>

#include "client/engine_port.h"
#include "client/route_walk.h"
#include "engine_call.h"

namespace quorvel_cli {

// An engine iterator and the status of its last call, shared by the ports.
class IteratorCursor {
 public:
  // Throws CommandError("<context>: ...") when the last call failed.
  void check(const std::string &context) const { call_.check(context); }

 protected:
  bool is_empty(bool *at_end);
  bool step();

  EngineCall call_;
  uint16_t kind_ = ITERATOR_INVALID;
};

class CliMetricPort : public client::MetricPort, public IteratorCursor {
 public:
  // Whether the call that failed started the walk (the site is unknown,
  // typically) rather than read the records.
  bool start_failed() const { return start_failed_; }

  bool StartMetrics(const std::string &site) override;
  bool AtEnd(bool *at_end) override { return is_empty(at_end); }
  bool ReadMetric(client::MetricRecord *record) override;
  bool NextMetric() override { return step(); }
  size_t CountGuess() override;

 private:
  bool start_failed_ = false;
};

class CliSitePort : public client::SitePort, public IteratorCursor {
 public:
  bool StartSites() override;
  bool AtEnd(bool *at_end) override { return is_empty(at_end); }
  bool ReadSite(std::string *url) override;
  bool NextSite() override { return step(); }
};

class CliRoutePort : public client::RoutePort, public IteratorCursor {
 public:
  bool StartRoute(const std::string &host, bool resolve_names) override;
  bool AtEnd(bool *at_end) override { return is_empty(at_end); }
  bool ReadHop(client::Hop *hop) override;
  bool NextHop() override { return step(); }
};

}  // namespace quorvel_cli

#endif  // QUORVEL_CLI_CLIENT_PORTS_H_
