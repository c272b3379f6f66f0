// Prints the round-trip times, in milliseconds, that the ICMP echo service
// reports for `count` echoes to an IPv4 address, one a line, one echo every
// 200 ms (the pace of the ping it is compared with). Used by icmp_rtt.sh.
#include <arpa/inet.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "icmp_service.h"

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s ADDRESS COUNT\n", argv[0]);
    return 2;
  }
  in_addr destination{};
  if (inet_pton(AF_INET, argv[1], &destination) != 1) return 2;
  const int count = std::atoi(argv[2]);
  const intptr_t handle = icmp_open();
  if (handle == -1) {
    std::fprintf(stderr, "no ICMP socket: needs ping_group_range or CAP_NET_RAW\n");
    return 1;
  }
  std::array<uint8_t, 64> data;
  data.fill(0xAA);
  for (int i = 0; i < count; ++i) {
    icmp_echo_reply reply{};
    if (icmp_send_echo(handle, destination.s_addr, 64, data.data(), data.size(), 5000, &reply) == 1) {
      std::printf("%u\n", reply.round_trip_ms);
    } else {
      std::printf("lost\n");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  icmp_close(handle);
  return 0;
}
