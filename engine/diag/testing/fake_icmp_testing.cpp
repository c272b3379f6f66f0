/*
 * Implements the fake service on file-scope state: script() replaces the network and resets every
 * counter, the query functions read that state, and the C entry points consult and update it on
 * each call. icmp_open counts each call, refuses scripted ones and picks the round trip that later
 * replies report. icmp_send_echo counts a send at its TTL before any delay or silence, so silent
 * hops still show in sends_at. icmp_close only counts.
 */
#include "fake_icmp.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <thread>

#define ICMP_SERVICE_BUILDING
#include "icmp_service.h"

namespace fake_icmp {
namespace {

Network network;
std::array<int, 256> sends{};
std::array<int, 256> unanswered{};  // sends since the last answer, per TTL
int open_calls = 0;
int opened = 0;
int closed = 0;
uint32_t handle_round_trip_ms = 0;  // of the handle opened last

}  // namespace

void script(const Network &scripted) {
  network = scripted;
  sends.fill(0);
  unanswered.fill(0);
  open_calls = opened = closed = 0;
  // Without a round_trips list, replies report round_trip_ms until the next script.
  handle_round_trip_ms = network.round_trip_ms;
}

int sends_at(int ttl) { return sends[static_cast<std::size_t>(ttl)]; }

int total_sends() {
  int total = 0;
  for (int count : sends) total += count;
  return total;
}

int opened_handles() { return opened; }
int open_handles() { return opened - closed; }

uint32_t router_address(int ttl) {
  const auto found = network.router_addresses.find(ttl);
  return found != network.router_addresses.end() ? found->second : 10u | static_cast<uint32_t>(ttl) << 24;
}

}  // namespace fake_icmp

using namespace fake_icmp;

extern "C" {

#ifndef FAKE_ICMP_WITHOUT_OPEN
intptr_t icmp_open(void) {
  ++open_calls;
  // open_calls counts refused calls too, so failing_opens numbers every call, while opened counts
  // only successes.
  if (network.open_fails || network.failing_opens.count(open_calls) != 0) return -1;
  ++opened;
  const std::vector<uint32_t> &times = network.round_trips;
  // With round_trips {5, 9}, the third successful open takes index min(3, 2) - 1 = 1, so 9 ms.
  if (!times.empty()) handle_round_trip_ms = times[std::min(static_cast<size_t>(opened), times.size()) - 1];
  return 42;
}
#endif

// Counts every call, whatever the handle, and always reports success.
int icmp_close(intptr_t) {
  ++closed;
  return 1;
}

#ifndef FAKE_ICMP_WITHOUT_SEND
uint32_t icmp_send_echo(intptr_t, uint32_t destination, uint8_t ttl, const void *, uint16_t, uint32_t,
                        icmp_echo_reply *reply) {
  ++sends[ttl];
  if (network.send_delay_ms != 0) std::this_thread::sleep_for(std::chrono::milliseconds(network.send_delay_ms));
  const bool reaches = ttl >= network.destination_ttl;
  if (reaches ? network.destination_silent : network.silent_ttls.count(ttl) != 0) return 0;
  // A silent node returns above without counting here. With answer_every 3, sends one and two
  // return 0 and the third answers and resets the count.
  if (++unanswered[ttl] < network.answer_every) return 0;
  unanswered[ttl] = 0;
  reply->address = reaches ? destination : router_address(ttl);
  // Bits 16 to 23 take the TTL's send count: the second send at TTL 1 gives 0x0102000A.
  if (!reaches && network.load_balanced) reply->address |= static_cast<uint32_t>(sends[ttl] & 0xff) << 16;
  reply->round_trip_ms = handle_round_trip_ms;
  // ICMP type 0 is an echo reply and 11 is time exceeded.
  reply->type = reaches ? 0 : 11;
  reply->code = 0;
  return 1;
}
#endif

}  // extern "C"
