// An ICMP echo service for quorvel-cli's tests, loaded by the engine through
// SONDEX_ICMP_SERVICE: it sends nothing and answers from the network that the
// variable SCRIPTED_ICMP describes, so a test running the program as a
// process can script what each ping or trace meets.
//
// SCRIPTED_ICMP holds one walk per opened handle (a ping or a trace opens
// one), separated by blanks; the last walk serves every later handle:
//
//   R@D      routers at TTL 2 .. D-1 answer from 10.0.0.<ttl>, the destination
//            answers from TTL D on; every answer takes R ms
//   -@D      the same, but the destination never answers
//   R@D/sT   the router at TTL T never answers (may repeat: /s3/s4)
//   fail     the handle cannot be opened (the engine reports 604)
//
// Without the variable every walk is 7@2. Not thread-safe, like a handle.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#define ICMP_SERVICE_BUILDING
#include "icmp_service.h"

namespace {

struct Walk {
  bool open_fails = false;
  bool destination_silent = false;
  uint32_t round_trip_ms = 7;
  int destination_ttl = 2;
  std::set<int> silent_ttls;
};

Walk parse_walk(const std::string &text) {
  Walk walk;
  if (text == "fail") {
    walk.open_fails = true;
    return walk;
  }
  const size_t at = text.find('@');
  const std::string time = text.substr(0, at);
  if (time == "-") {
    walk.destination_silent = true;
  } else {
    walk.round_trip_ms = static_cast<uint32_t>(std::strtoul(time.c_str(), nullptr, 10));
  }
  if (at == std::string::npos) return walk;
  std::istringstream rest(text.substr(at + 1));
  rest >> walk.destination_ttl;
  std::string silent;
  while (std::getline(rest, silent, '/')) {
    if (silent.size() > 1 && silent[0] == 's') walk.silent_ttls.insert(std::atoi(silent.c_str() + 1));
  }
  return walk;
}

std::vector<Walk> script() {
  std::vector<Walk> walks;
  const char *text = std::getenv("SCRIPTED_ICMP");
  std::istringstream words(text != nullptr ? text : "");
  std::string word;
  while (words >> word) walks.push_back(parse_walk(word));
  if (walks.empty()) walks.emplace_back();
  return walks;
}

size_t opened = 0;
Walk current;

}  // namespace

extern "C" {

intptr_t icmp_open(void) {
  static const std::vector<Walk> walks = script();
  current = walks[opened < walks.size() ? opened : walks.size() - 1];
  ++opened;
  return current.open_fails ? -1 : 1;
}

int icmp_close(intptr_t handle) { return handle == -1 ? 0 : 1; }

uint32_t icmp_send_echo(intptr_t, uint32_t destination, uint8_t ttl, const void *, uint16_t, uint32_t,
                        icmp_echo_reply *reply) {
  const bool reaches = ttl >= current.destination_ttl;
  if (reaches ? current.destination_silent : current.silent_ttls.count(ttl) != 0) return 0;
  reply->address = reaches ? destination : 10u | static_cast<uint32_t>(ttl) << 24;
  reply->round_trip_ms = current.round_trip_ms;
  reply->type = reaches ? 0 : 11;
  reply->code = 0;
  return 1;
}

}  // extern "C"
