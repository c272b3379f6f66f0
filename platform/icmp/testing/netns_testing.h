// Helpers for tests that send real ICMP inside the private namespaces of
// scripts/netns-run (and scripts/netns-chain). They change namespace-wide
// settings, so they refuse to act outside such a namespace.
#ifndef QUORVEL_PLATFORM_ICMP_TESTING_NETNS_TESTING_H_
#define QUORVEL_PLATFORM_ICMP_TESTING_NETNS_TESTING_H_

#include <functional>
#include <string>

namespace netns_testing {

// Why real ICMP tests cannot run here, or empty when they can: the process
// must be root inside a private namespace of scripts/netns-run.
std::string unavailable_reason();

// Writes net.ipv4.ping_group_range of the current (private) namespace:
// "0 2147483647" lets every group open ping sockets, "1 0" none, not even
// root's. False when it could not be written.
bool set_ping_group_range(const char *range);
inline bool open_ping_sockets() { return set_ping_group_range("0 2147483647"); }
inline bool close_ping_sockets() { return set_ping_group_range("1 0"); }

// Runs `work` in a child process that has dropped to the user and group
// nobody (no capabilities left) and returns its result, or -1 when the child
// could not be run or did not end normally.
int run_as_nobody(const std::function<int()> &work);

// Turns IPv6 on in the current (private) namespace, adds the IPv6 `address`
// to loopback (once) and waits until it answers: the kernel finishes a new
// address in the background, and until its local route is in, an echo to it
// goes unanswered. False when IPv6 cannot be had here.
bool add_loopback_ipv6(const std::string &address);

// Runs a shell command; true when it exits 0.
bool shell(const std::string &command);

// An address of the namespace chain (variable QUORVEL_CHAIN_<role>), or empty
// when the test does not run inside the chain.
std::string chain_address(const char *role);

}  // namespace netns_testing

#endif  // QUORVEL_PLATFORM_ICMP_TESTING_NETNS_TESTING_H_
