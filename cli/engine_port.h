// quorvel-cli's port to the engine: the one place where the program calls
// the engine's functions (sondex.h), each framed by its own status record.
// The commands above it see engine failures only as EngineFailure values or
// as CommandError; the client layer reaches the engine through the ports'
// classes below.
//
// Thread safety: the engine's exports are called from the main thread only,
// one at a time, as the engine's iterator cursors require.
#ifndef QUORVEL_CLI_ENGINE_PORT_H_
#define QUORVEL_CLI_ENGINE_PORT_H_

#include <cstdint>
#include <optional>
#include <string>

#include "client/engine_port.h"
#include "client/event_window.h"
#include "client/route_walk.h"
#include "command_error.h"
#include "sondex.h"

namespace quorvel_cli {

// What the engine reported for a failed call.
struct EngineFailure {
  uint16_t code = 0;
  std::string error_class;
  std::string operation;
  bool operator==(const EngineFailure &) const = default;
};

// "604 UNKNOWN.UNKNOWN: " and a short explanation of the common codes (the
// code and its texts alone for the others).
std::string describe(const EngineFailure &failure);

// One status record with its own text buffers, for one engine call at a
// time:
//
//   EngineCall call;
//   dll_load_file(path, call.status());
//   call.check("cannot load " + path);  // throws CommandError on failure
class EngineCall {
 public:
  EngineCall() = default;
  EngineCall(const EngineCall &) = delete;
  EngineCall &operator=(const EngineCall &) = delete;

  // Presets success and returns the record to hand to one engine call.
  EngineStatus *status();
  bool ok() const { return status_.code == SONDEX_SUCCESS; }
  EngineFailure failure() const;
  // Throws CommandError("<context>: <describe(failure)>") unless ok().
  void check(const std::string &context) const;

 private:
  char error_class_[1024] = {};
  char operation_[1024] = {};
  EngineStatus status_{SONDEX_SUCCESS, error_class_, operation_};
};

// The engine started for the life of the object (dll_initialize), ended
// (dll_finalize, which halts a running series) when it goes.
class Engine {
 public:
  Engine();  // throws CommandError when the engine does not start
  ~Engine();
  Engine(const Engine &) = delete;
  Engine &operator=(const Engine &) = delete;
};

// The engine's operations. Those given a `context` throw
// CommandError("<context>: <describe(failure)>") when the engine reports a
// failure.

// Makes the engine use only IPv4 addresses (family 4) or only IPv6 ones (6)
// for pings, traces, lookups and the ping steps of monitoring; 0 keeps its
// rule (a host's IPv4 address, or its IPv6 address when it has none).
void prefer_address_family(int family, const std::string &context);
// Simulated probes instead of real ones, for the rest of the run.
void fake_probes();

// The address of a host name, or the name of an address text (dotted or
// IPv6); "Not Identified" when there is none.
std::string ip_address_of(const std::string &name, const std::string &context);
std::string domain_name_of(const std::string &address, const std::string &context);
// One echo to `host`; false with the engine's failure when it failed.
bool ping_host(const std::string &host, PingResult *result, EngineFailure *failure);

// Adds the sites and records of a data file.
void load_file(const std::string &path, const std::string &context);
// Every site and record to `path` through the engine's own save, which
// writes a new file beside the old one (".NAME.saving-PID-N"), puts it on
// the disk with its folder entry and only then replaces the old file: a
// failed or interrupted save leaves the former file as it was. The file
// keeps the permissions of the one it replaces; a symbolic link is followed.
void save_file(const std::string &path, const std::string &context);
// The tab-delimited export of every record.
void save_tab_delimited_file(const std::string &path, const std::string &context);
// Deletes every record measured before `oldest_kept` (seconds since 1970);
// how many went.
uint32_t drop_records_before(int64_t oldest_kept, const std::string &context);

// Schedules a site for monitoring; false with the engine's failure when it
// was refused.
bool schedule_probe(const std::string &site, EngineFailure *failure);
// Starts a series of `rounds` rounds `minutes` apart on the engine's worker.
void start_auto_probes(int rounds, int minutes, const std::string &context);
// Asks the running series to halt; a series that already ended is no
// failure.
void halt_auto_probes();
// The site being probed now; empty when there is none.
std::string current_url();

// An engine iterator and the status of its last call, shared by the
// iterator ports. The client stops at a port's first failure, so the call
// that failed is the port's last: check() then reports it as quorvel-cli
// reports every engine failure.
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

// Subscriptions of an event window; keeps the first failure, since the
// window asks for every event whatever the others gave.
class CliEventPort : public client::EventPort {
 public:
  bool Subscribe(postbox_window window, client::EngineEvent event) override;
  bool Cancel(postbox_window window, client::EngineEvent event) override;
  // Throws CommandError("<context>: ...") when a call failed.
  void check(const std::string &context) const;

 private:
  bool keep(const EngineCall &call);

  std::optional<EngineFailure> failure_;
};

}  // namespace quorvel_cli

#endif  // QUORVEL_CLI_ENGINE_PORT_H_
