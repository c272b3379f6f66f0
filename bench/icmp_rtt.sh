#!/usr/bin/env bash
# Compares the round-trip times of the ICMP echo service with those of ping
# (iputils) on the same targets: loopback, and the server of the namespace
# chain (three hops). Each runs in private network namespaces, never on the
# machine's own network. Needs root (or user namespaces).
#
#   bench/icmp_rtt.sh [BUILD_DIR] [COUNT]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-bench}
count=${2:-50}
cmake -S "$root" -B "$build" -G Ninja -DQUORVEL_BUILD_BENCH=ON -DQUORVEL_BUILD_APP=OFF >/dev/null
cmake --build "$build" --target icmp_rtt >/dev/null

# measure LABEL ADDRESS: run inside a namespace; prints the mean of each.
cat >"$build/icmp_rtt_measure.sh" <<MEASURE
#!/usr/bin/env bash
set -euo pipefail
label=\$1 address=\$2
ours=\$("$build/bench/icmp_rtt" "\$address" $count | awk '\$1 != "lost" {s += \$1; n++} END {printf "%.3f %d", s / n, n}')
theirs=\$(ping -n -q -c $count -i 0.2 -s 64 "\$address" | awk -F'[/ ]' '/^rtt/ {print \$8}')
awk -v l="\$label" -v o="\${ours% *}" -v n="\${ours#* }" -v t="\$theirs" 'BEGIN {
  d = o - t; if (d < 0) d = -d
  printf "%-10s service %.3f ms (%d answers, whole ms)   ping %.3f ms   difference %.3f ms %s\n", l, o, n, t, d, (d <= 1 ? "OK" : "OVER 1 ms")
}'
MEASURE
chmod +x "$build/icmp_rtt_measure.sh"

"$root/scripts/netns-run" "$build/icmp_rtt_measure.sh" loopback 127.0.0.1
"$root/scripts/netns-run" "$root/scripts/netns-chain" bash -c "\"$build/icmp_rtt_measure.sh\" chain \$QUORVEL_CHAIN_SERVER"
