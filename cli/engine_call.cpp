/*
 * Defines the engine status record, the failure text and the engine's lifetime guard. describe()
 * joins a failure's code, class and operation and adds an explanation for known codes.
 * EngineCall::check throws that text as a CommandError, and Engine starts the engine on
 * construction and ends it on destruction.
 */
#include "engine_call.h"

#include <cstring>

namespace quorvel_cli {
namespace {

std::string explanation(const EngineFailure &failure) {
  // Codes 102 and 111 read differently when the failing class is the file load: 111 while loading
  // is a missing file, otherwise a file that cannot be created.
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
  // Code 502 with class A and operation B gives "502 A.B: unknown site: ..."; an unlisted code
  // stops after the operation.
  std::string text = std::to_string(failure.code) + " " + failure.error_class + "." + failure.operation;
  const std::string why = explanation(failure);
  return why.empty() ? text : text + ": " + why;
}

EngineStatus *EngineCall::status() {
  // Reset before each call, so a record reused for several calls does not carry an earlier failure
  // into the next one.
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
  // The status is not checked, since a destructor cannot throw.
  dll_finalize(call.status());
}

}  // namespace quorvel_cli
