#!/usr/bin/env bash
# Round trips of the ICMP echo service as its caller sees them, against ping
# (iputils), in private network namespaces, never on the machine's own
# network. On loopback, side by side in one run and in alternating rounds, so
# that the load of the machine falls on all four alike: the service through
# the raw-socket helper it starts (ping sockets refused), through a helper
# served on a socket as the monitoring service gets it
# (QUORVEL_ICMP_HELPER_SOCKET, one helper per connection from
# systemd-socket-activate, as from quorvel-icmp-helper.socket), through a ping
# socket, and ping; for 127.0.0.1 and for ::1 (ICMPv6 against ping -6). Then the service against ping on the server of the
# namespace chain (three hops). Needs root (or user namespaces).
#
#   bench/icmp_rtt.sh [BUILD_DIR] [COUNT]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-bench}
count=${2:-50}
cmake -S "$root" -B "$build" -G Ninja -DQUORVEL_BUILD_BENCH=ON -DQUORVEL_BUILD_APP=OFF >/dev/null
cmake --build "$build" --target icmp_rtt quorvel-icmp-helper >/dev/null

cat >"$build/icmp_rtt_measure.sh" <<MEASURE
#!/usr/bin/env bash
# Inside a namespace. measure loopback ADDRESS: the four ways, alternating;
# measure chain ADDRESS: the service (as the namespace allows) against ping.
set -euo pipefail
range=/proc/sys/net/ipv4/ping_group_range
rounds=5 per_round=\$(( ($count + 4) / 5 ))
ours() { "$build/bench/icmp_rtt" "\$1" "\$2"; }
theirs() { ping -n \$(case "\$1" in *:*) echo -6;; *) echo -4;; esac) -c "\$2" -i 0.2 -s 56 "\$1" | sed -n 's/.*time=\([0-9.]*\) ms/\1/p' | awk '{printf "%d\n", \$1 * 1000}'; }
# summary LABEL < lines: mean and median of the echo times, and the open time.
summary() {
  sort -n | awk -v l="\$1" '
    /^open/ {open += \$2; opens++; next}
    /^lost/ {lost++; next}
    {t[n++] = \$1; s += \$1}
    END {
      printf "%-30s mean %7.1f us  median %7.1f us  (%d answers, %d lost)", l, s / n, t[int(n / 2)], n, lost
      if (opens) printf "  icmp_open %7.1f us", open / opens
      printf "\n"
    }'
}
if [ "\$1" = loopback ]; then
  : >helper.txt; : >served.txt; : >socket.txt; : >ping.txt
  systemd-socket-activate --seqpacket --accept --inetd --listen="\$PWD/helper.sock" "$build/engine/quorvel-icmp-helper" 2>/dev/null &
  server=\$!
  trap 'kill \$server' EXIT
  for wait in \$(seq 500); do [ -S helper.sock ] && break; sleep 0.01; done
  for round in \$(seq \$rounds); do
    echo "1 0" >\$range
    ours "\$2" \$per_round >>helper.txt
    QUORVEL_ICMP_HELPER_SOCKET="\$PWD/helper.sock" ours "\$2" \$per_round >>served.txt
    echo "0 2147483647" >\$range
    ours "\$2" \$per_round >>socket.txt
    theirs "\$2" \$per_round >>ping.txt
  done
  summary "\$2 service, helper" <helper.txt
  summary "\$2 service, served helper" <served.txt
  summary "\$2 service, ping socket" <socket.txt
  summary "\$2 ping (iputils)" <ping.txt
  awk 'FNR == 1 {f++} /^[0-9]+\$/ {s[f] += \$1; n[f]++} END {
    h = s[1] / n[1]; v = s[2] / n[2]; k = s[3] / n[3]; p = s[4] / n[4]
    printf "ratios of the means: helper / ping socket %.2f, helper / ping %.2f, ping socket / ping %.2f\n", h / k, h / p, k / p
    printf "served helper / helper %.2f, served helper / ping %.2f\n", v / h, v / p
  }' helper.txt served.txt socket.txt ping.txt
else
  ours "\$2" $count | summary "chain: service"
  theirs "\$2" $count | summary "chain: ping (iputils)"
fi
MEASURE
chmod +x "$build/icmp_rtt_measure.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
echo "loopback, $count echoes each, 56 bytes of data, one every 200 ms, in 5 alternating rounds:"
"$root/scripts/netns-run" "$build/icmp_rtt_measure.sh" loopback 127.0.0.1
"$root/scripts/netns-run" "$build/icmp_rtt_measure.sh" loopback ::1
"$root/scripts/netns-run" "$root/scripts/netns-chain" bash -c "\"$build/icmp_rtt_measure.sh\" chain \$QUORVEL_CHAIN_SERVER"
