/*
 * Implements ping, trace and lookup on top of the engine wrappers. Each command starts an Engine,
 * collects rows into a text table and the same values into a JSON array or object, then prints one
 * of them depending on the json option. Ping keeps going after failed iterations and reports them
 * afterwards. Trace throws on the first failed route call through the port's check(). Lookup picks
 * a reverse or forward lookup from the shape of the query.
 */
#include "diagnostics.h"

#include <arpa/inet.h>

#include <strings.h>

#include <algorithm>
#include <climits>
#include <iostream>
#include <nlohmann/json.hpp>
#include <vector>

#include "client/ping_run.h"
#include "client/route_walk.h"
#include "engine_port.h"
#include "text_escape.h"
#include "text_table.h"

namespace quorvel_cli {
namespace {

using nlohmann::json;

// The engine answers with this text when it finds no address or name; comparing against it turns
// that answer into JSON null and decides lookup's status.
constexpr char kNotIdentified[] = "Not Identified";

// -1 marks a time that was not measured; JSON says so with null.
json time_value(int32_t ms) { return ms == -1 ? json(nullptr) : json(ms); }

json failure_json(const EngineFailure &failure) {
  return {{"code", failure.code}, {"class", failure.error_class}, {"operation", failure.operation}};
}

// The family of an address text the engine gave: 6 for an IPv6 text, 4 for
// a dotted one, null for none.
json family_of(const std::string &address) {
  if (address.empty() || address == kNotIdentified) return nullptr;
  return address.find(':') != std::string::npos ? 6 : 4;
}

// The address the engine finds for a host text of ping or trace (a leading
// "http" scheme dropped as the engine drops it), or "Not Identified".
std::string address_of_host(const std::string &host) {
  const bool scheme = host.size() >= 4 && strncasecmp(host.c_str(), "http", 4) == 0;
  const std::string name = scheme ? (host.size() > 7 ? host.substr(7) : "") : host;
  return ip_address_of(name, "lookup " + name + " failed");
}

// The host's address as text and its family, as the JSON documents give
// them (both null when the host has no address).
json host_address_json(const std::string &host) {
  const std::string address = address_of_host(host);
  return {{"address", address == kNotIdentified ? json(nullptr) : json(address)}, {"family", family_of(address)}};
}

// True when `text` is an IPv6 address, also in square brackets.
bool is_ipv6_text(const std::string &text) {
  const bool bracketed = text.size() >= 2 && text.front() == '[' && text.back() == ']';
  // Strips one pair of brackets, so "[::1]" is tested as "::1".
  const std::string bare = bracketed ? text.substr(1, text.size() - 2) : text;
  in6_addr parsed{};
  return inet_pton(AF_INET6, bare.c_str(), &parsed) == 1;
}

}  // namespace

int run_ping(const PingOptions &options) {
  Engine engine;
  TextTable table({"Iteration", "Time (ms)", "Number of Hops"});
  json iterations = json::array();
  std::vector<EngineFailure> failures;
  client::PingRun run;
  for (int iteration = 1; iteration <= options.count; ++iteration) {
    PingResult result{};
    EngineFailure failure;
    // A failed ping does not stop the loop: it is passed to PingRun and becomes a "Failed" row
    // with its error in JSON.
    if (ping_host(options.host, &result, &failure)) {
      run.AddAnswer(result.ping, result.hops);
      table.add_row({std::to_string(iteration), std::to_string(result.ping), std::to_string(result.hops)});
      iterations.push_back({{"iteration", iteration}, {"time_ms", time_value(result.ping)}, {"hops", result.hops}});
    } else {
      run.AddFailure();
      table.add_row({std::to_string(iteration), "Failed", "Failed"});
      iterations.push_back({{"iteration", iteration}, {"failed", true}, {"error", failure_json(failure)}});
      // Failures equal in code, class and operation are reported once, in the order they first
      // appeared.
      if (std::find(failures.begin(), failures.end(), failure) == failures.end()) failures.push_back(failure);
    }
  }
  const int64_t average_time = run.AverageTime();
  const int64_t average_hops = run.AverageHops();
  if (options.json) {
    json document = {{"host", options.host},
                     {"iterations", iterations},
                     {"average", {{"time_ms", average_time}, {"hops", average_hops}}}};
    document.update(host_address_json(options.host));
    write_json(document, std::cout);
  } else {
    table.add_row({"", "------", "------"});
    table.add_row({"Average", std::to_string(average_time), std::to_string(average_hops)});
    table.print(std::cout);
  }
  // Written after the table or JSON, so standard output holds a complete result. The status is 1
  // whenever any iteration failed.
  for (const EngineFailure &failure : failures) {
    std::cerr << terminal_text("quorvel-cli: ping " + options.host + " failed: " + describe(failure)) << '\n';
  }
  return failures.empty() ? kExitSuccess : kExitFailure;
}

int run_trace(const TraceOptions &options) {
  Engine engine;
  TextTable table({"Hop Number", "Time (ms)", "Server Name", "IP Address"});
  json hops = json::array();
  CliRoutePort port;
  // check() throws when the start failed, so the walk below runs only on a started iterator.
  if (!port.StartRoute(options.host, options.resolve)) port.check("trace " + options.host + " failed");
  // Zero or a negative max_hops means no limit.
  const int limit = options.max_hops > 0 ? options.max_hops : INT_MAX;
  const bool walked = client::WalkRoute(port, limit, [&](int number, const client::Hop &hop) {
    table.add_row({std::to_string(number), std::to_string(hop.round_trip_ms), hop.name, hop.address});
    hops.push_back({{"hop", number},
                    {"time_ms", time_value(hop.round_trip_ms)},
                    {"name", hop.name},
                    {"address", hop.address.empty() ? json(nullptr) : json(hop.address)},
                    {"family", family_of(hop.address)}});
  });
  // The port's EngineCall still holds the failed call's status, which check() turns into the
  // thrown CommandError.
  if (!walked) port.check("reading the route failed");
  if (options.json) {
    json document = {{"host", options.host}, {"resolve", options.resolve}, {"hops", hops}};
    document.update(host_address_json(options.host));
    write_json(document, std::cout);
  } else {
    table.print(std::cout);
  }
  return kExitSuccess;
}

int run_lookup(const LookupOptions &options) {
  Engine engine;
  in_addr parsed{};
  const bool dotted = inet_pton(AF_INET, options.text.c_str(), &parsed) == 1 || is_ipv6_text(options.text);
  const std::string context = "lookup " + options.text + " failed";
  const std::string result = dotted ? domain_name_of(options.text, context) : ip_address_of(options.text, context);
  // found is false on the engine's "Not Identified" answer. That text is still printed before the
  // message on standard error and status 1.
  const bool found = result != kNotIdentified;
  if (options.json) {
    write_json({{"query", options.text},
                {"kind", dotted ? "name" : "address"},
                {"result", found ? json(result) : json(nullptr)},
                {"found", found},
                {"family", family_of(dotted ? options.text : result)}},
               std::cout);
  } else {
    std::cout << terminal_text(result) << '\n';
  }
  if (!found) {
    std::cerr << "quorvel-cli: lookup: no " << (dotted ? "name" : "address") << " found for "
              << terminal_text(options.text) << '\n';
    return kExitFailure;
  }
  return kExitSuccess;
}

}  // namespace quorvel_cli
