// Prints how long the ICMP echo service takes, in microseconds as the caller
// sees it: first "open N" for icmp_open (a ping socket, or starting the
// helper), then one line per echo to an IPv4 or IPv6 address for `count`
// echoes, the time icmp_send_echo (or icmp6_send_echo) took or "lost", one echo every 200 ms (the pace of the
// ping it is compared with). Used by icmp_rtt.sh.
#include <arpa/inet.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "icmp_service.h"

namespace {

using Clock = std::chrono::steady_clock;

long long microseconds_since(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s ADDRESS COUNT\n", argv[0]);
    return 2;
  }
  in_addr destination{};
  uint8_t destination6[16];
  const bool ipv6 = inet_pton(AF_INET6, argv[1], destination6) == 1;
  if (!ipv6 && inet_pton(AF_INET, argv[1], &destination) != 1) return 2;
  const int count = std::atoi(argv[2]);
  const Clock::time_point opening = Clock::now();
  const intptr_t handle = ipv6 ? icmp6_open() : icmp_open();
  if (handle == -1) {
    std::fprintf(stderr, "no ICMP socket: needs ping_group_range, or the helper's CAP_NET_RAW\n");
    return 1;
  }
  std::printf("open %lld\n", microseconds_since(opening));
  std::array<uint8_t, 56> data;
  data.fill(0xAA);
  for (int i = 0; i < count; ++i) {
    icmp_echo_reply reply{};
    icmp6_echo_reply reply6{};
    const Clock::time_point sent = Clock::now();
    const uint32_t answered =
        ipv6 ? icmp6_send_echo(handle, destination6, 64, data.data(), data.size(), 5000, &reply6)
             : icmp_send_echo(handle, destination.s_addr, 64, data.data(), data.size(), 5000, &reply);
    if (answered == 1) {
      std::printf("%lld\n", microseconds_since(sent));
    } else {
      std::printf("lost\n");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  (ipv6 ? icmp6_close : icmp_close)(handle);
  return 0;
}
