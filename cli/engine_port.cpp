/*
 * Wraps the engine's exports for the commands. Most wrappers frame one call with a fresh
 * EngineCall and throw a CommandError with the caller's context on failure. ping_host and
 * schedule_probe instead return false and hand the failure back so a run can continue, while
 * halt_auto_probes and current_url swallow it. The iterator ports keep one EngineCall per cursor
 * so that a walk stopped by a failure can still report it through check(). The event port looks up
 * each event's subscribe and cancel exports in a table and keeps the first failure.
 */
#include "engine_port.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <iterator>

namespace quorvel_cli {
namespace {

std::string explanation(const EngineFailure &failure) {
  // Codes 102 and 111 take a different text when the failing class is the file load, so one code
  // explains both a failed load and a failed save.
  const bool loading = failure.error_class == "dll_load_file";
  switch (failure.code) {
    case 102:
      if (loading) return "the file is damaged or is not a Quorvel data file";
      return "the file could not be written";
    case 110:
      return "the file could not be closed";
    case 111:
      if (loading) return "the file is missing or cannot be opened";
      return "the file cannot be created";
    case 502:
      return "unknown site: the data holds no such site";
    case 504:
      return "the site is already monitored";
    case 505:
      return "a monitoring series is already running";
    case 506:
      return "not an accepted address (\"http\" may stand only at its start, as \"http://\"; "
             "addresses hold at most 1023 characters)";
    case 601:
      return "the ICMP service libsondex-icmp.so could not be loaded; it belongs beside libsondex.so";
    case 602:
      return "the host name does not resolve";
    case 603:
      return "the ICMP service lacks one of its entry points";
    case 604:
      return "no ICMP socket could be opened: allow ping sockets for your group "
             "(sysctl -w net.ipv4.ping_group_range=\"0 2147483647\") or give the ICMP helper beside "
             "libsondex.so the raw-socket capability (setcap cap_net_raw+ep quorvel-icmp-helper)";
    case 605:
    case 606:
      return "the network layer could not be started";
    default:
      return "";
  }
}

}  // namespace

std::string describe(const EngineFailure &failure) {
  std::string text = std::to_string(failure.code) + " " + failure.error_class + "." + failure.operation;
  const std::string why = explanation(failure);
  return why.empty() ? text : text + ": " + why;
}

EngineStatus *EngineCall::status() {
  // Presetting success and placeholder texts keeps a reused record, such as a cursor's, from
  // showing an earlier call's failure.
  status_.code = SONDEX_SUCCESS;
  std::strcpy(error_class_, "Not Assigned");
  std::strcpy(operation_, "Not Assigned");
  return &status_;
}

EngineFailure EngineCall::failure() const { return {status_.code, error_class_, operation_}; }

void EngineCall::check(const std::string &context) const {
  if (!ok()) throw CommandError(context + ": " + describe(failure()));
}

Engine::Engine() {
  EngineCall call;
  dll_initialize(call.status());
  call.check("the engine did not start");
}

Engine::~Engine() {
  EngineCall call;
  // Its status is ignored, since a destructor must not throw.
  dll_finalize(call.status());
}

void prefer_address_family(int family, const std::string &context) {
  EngineCall call;
  // The family number is narrowed to the engine's 16-bit parameter.
  dll_prefer_address_family(static_cast<uint16_t>(family), call.status());
  call.check(context);
}

void fake_probes() { dll_fake_probes(); }

namespace {

// A lookup's answer, which the engine writes into at most 1024 bytes.
template <typename Lookup>
std::string look_up(const std::string &text, const std::string &context, Lookup lookup) {
  EngineCall call;
  // Read only after check() passed, so a failed lookup never returns the buffer's contents.
  char result[1024];
  lookup(text.c_str(), result, call.status());
  call.check(context);
  return result;
}

}  // namespace

std::string ip_address_of(const std::string &name, const std::string &context) {
  return look_up(name, context, dll_ip_address_of);
}

std::string domain_name_of(const std::string &address, const std::string &context) {
  return look_up(address, context, dll_domain_name_of);
}

bool ping_host(const std::string &host, PingResult *result, EngineFailure *failure) {
  EngineCall call;
  dll_ping_host(host.c_str(), result, call.status());
  // The failure is copied out only when the call failed; on success *failure keeps whatever the
  // caller put there.
  if (!call.ok()) *failure = call.failure();
  return call.ok();
}

namespace {

// Takes the export as a plain function pointer, so load, save and the tab-delimited save share one
// path and one error framing.
void file_call(void (*operation)(const char *, EngineStatus *), const std::string &path, const std::string &context) {
  EngineCall call;
  operation(path.c_str(), call.status());
  call.check(context);
}

}  // namespace

void load_file(const std::string &path, const std::string &context) { file_call(dll_load_file, path, context); }

void save_file(const std::string &path, const std::string &context) { file_call(dll_save_file, path, context); }

void save_tab_delimited_file(const std::string &path, const std::string &context) {
  file_call(dll_save_tab_delimited_file, path, context);
}

uint32_t drop_records_before(int64_t oldest_kept, const std::string &context) {
  EngineCall call;
  // Clamped into the engine's signed 32-bit range before the cast, so -5 becomes 0 and 3000000000
  // becomes 2147483647 instead of wrapping.
  const uint32_t dropped =
      dll_drop_records_before(static_cast<int32_t>(std::clamp<int64_t>(oldest_kept, 0, INT32_MAX)), call.status());
  // The count is returned only when check() did not throw.
  call.check(context);
  return dropped;
}

bool schedule_probe(const std::string &site, EngineFailure *failure) {
  EngineCall call;
  dll_schedule_probe(site.c_str(), call.status());
  if (!call.ok()) *failure = call.failure();
  return call.ok();
}

void start_auto_probes(int rounds, int minutes, const std::string &context) {
  EngineCall call;
  // Both counts are narrowed to 16 bits; a value above 65535 keeps only its low 16 bits.
  dll_start_auto_probes(static_cast<uint16_t>(rounds), static_cast<uint16_t>(minutes), call.status());
  call.check(context);
}

void halt_auto_probes() {
  EngineCall call;
  // The status is discarded, so the caller never learns that a halt failed.
  dll_halt_auto_probes(call.status());
}

std::string current_url() {
  EngineCall call;
  char site[1024];
  dll_get_current_URL(site, call.status());
  // On failure the answer is an empty string and nothing is thrown.
  return call.ok() ? site : "";
}

// at_end is set from the engine's nonzero answer even when the call failed; the return value says
// whether it can be relied on.
bool IteratorCursor::is_empty(bool *at_end) {
  *at_end = dll_is_empty(&kind_, call_.status()) != 0;
  return call_.ok();
}

bool IteratorCursor::step() {
  dll_next(&kind_, call_.status());
  return call_.ok();
}

bool CliMetricPort::StartMetrics(const std::string &site) {
  dll_initialize_metric_iterator(&kind_, site.c_str(), call_.status());
  // Set on every start, so start_failed() tells a refused site apart from a failure while reading
  // records.
  start_failed_ = !call_.ok();
  return call_.ok();
}

bool CliMetricPort::ReadMetric(client::MetricRecord *record) {
  return client::ReadMetricView<PingMetricView>(record, [this](PingMetricView *view) {
    dll_metric_of(&kind_, view, call_.status());
    return call_.ok();
  });
}

size_t CliMetricPort::CountGuess() {
  // A failed count is only a guess that fails: the walk that follows reports.
  EngineCall call;
  // A separate EngineCall keeps a failed count from replacing the status in call_ that check()
  // reports.
  const uint16_t count = dll_count(&kind_, call.status());
  return call.ok() ? count : 0;
}

bool CliSitePort::StartSites() {
  dll_initialize_url_iterator(&kind_, call_.status());
  return call_.ok();
}

bool CliSitePort::ReadSite(std::string *url) {
  char text[1024];
  dll_url_of(&kind_, text, call_.status());
  if (!call_.ok()) return false;
  *url = text;
  return true;
}

bool CliRoutePort::StartRoute(const std::string &host, bool resolve_names) {
  dll_initialize_route_iterator(&kind_, host.c_str(), resolve_names ? 1 : 0, call_.status());
  return call_.ok();
}

bool CliRoutePort::ReadHop(client::Hop *hop) {
  return client::ReadHopView<HopView>(hop, [this](HopView *view) {
    dll_hop_description_of(&kind_, view, call_.status());
    return call_.ok();
  });
}

namespace {

// One row per engine event: the event value and the pair of exports that subscribes a window to it
// and cancels that subscription.
struct EventExports {
  client::EngineEvent event;
  void (*subscribe)(postbox_window, uint32_t, EngineStatus *);
  void (*cancel)(postbox_window, EngineStatus *);
};

constexpr EventExports kEventExports[] = {
    {client::kDataUpdates, dll_subscribe_to_data_updates, dll_cancel_subscription_to_data_updates},
    {client::kResponseRecieved, dll_subscribe_to_response_recieved, dll_cancel_subscription_to_response_recieved},
    {client::kResolvingName, dll_subscribe_to_resolving_name, dll_cancel_subscription_to_resolving_name},
    {client::kConnecting, dll_subscribe_to_connecting, dll_cancel_subscription_to_connecting},
    {client::kRecievingResponses, dll_subscribe_to_recieving_responses, dll_cancel_subscription_to_recieving_responses},
    {client::kBeginingAProbe, dll_subscribe_to_begining_a_probe, dll_cancel_subscription_to_begining_a_probe},
    {client::kProbeFinished, dll_subscribe_to_probe_finished, dll_cancel_subscription_to_probe_finished},
    {client::kBeginingTraceRoute, dll_subscribe_to_begining_trace_route,
     dll_cancel_subscription_to_begining_trace_route},
    {client::kBeginingAutoProbes, dll_subscribe_to_begining_auto_probes,
     dll_cancel_subscription_to_begining_auto_probes},
    {client::kAutoProbesFinished, dll_subscribe_to_auto_probes_finished,
     dll_cancel_subscription_to_auto_probes_finished},
};

const EventExports &exports_of(client::EngineEvent event) {
  return *std::find_if(std::begin(kEventExports), std::end(kEventExports),
                       [event](const EventExports &e) { return e.event == event; });
}

}  // namespace

bool CliEventPort::Subscribe(postbox_window window, client::EngineEvent event) {
  EngineCall call;
  // The event value itself is passed to the subscribe export as its second argument.
  exports_of(event).subscribe(window, event, call.status());
  return keep(call);
}

bool CliEventPort::Cancel(postbox_window window, client::EngineEvent event) {
  EngineCall call;
  exports_of(event).cancel(window, call.status());
  return keep(call);
}

bool CliEventPort::keep(const EngineCall &call) {
  // Only the first failure is kept and later ones leave failure_ alone, so check() reports the
  // earliest. Each call's return value still says whether that call succeeded.
  if (!call.ok() && !failure_) failure_ = call.failure();
  return call.ok();
}

void CliEventPort::check(const std::string &context) const {
  // Throws only after some Subscribe or Cancel has failed; from then on every check throws the
  // same error.
  if (failure_) throw CommandError(context + ": " + describe(*failure_));
}

}  // namespace quorvel_cli
