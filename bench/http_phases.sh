#!/usr/bin/env bash
# Compares the phase times that the HTTP session reports (find_site, connect,
# elapsed), and those the engine's page probe records (whole milliseconds),
# with curl's own (time_namelookup, time_connect - time_namelookup,
# time_total) on the same pages of the test server, inside a private network
# namespace. Prints the median of each, in milliseconds, and for the probe
# the largest difference of its medians from curl's.
#
#   bench/http_phases.sh BUILD_DIR [RUNS]
# BUILD_DIR must be configured with -DQUORVEL_BUILD_BENCH=ON and built.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
runs=${2:-30}
if ! "$root/scripts/in-private-netns"; then
  exec "$root/scripts/netns-run" "$0" "$build" "$runs"
fi
unset http_proxy all_proxy ALL_PROXY
probe=$build/bench/http_phases
log=$(mktemp)
out=$(mktemp)
# curl answers "localhost" itself without a lookup; a name from the hosts
# file (in this namespace's private copy) makes both clients really resolve.
hosts=$(mktemp)
cp /etc/hosts "$hosts"
echo "127.0.0.1 probe.quorvel.test" >> "$hosts"
mount --bind "$hosts" /etc/hosts
host=probe.quorvel.test
exec 3< <(exec python3 "$root/platform/http/http_test_server.py" --log "$log")
server=$!
trap 'kill $server 2>/dev/null; rm -f "$log" "$out" "$out".* "$hosts"' EXIT
read -r ready <&3
[ "$ready" = ready ]

pages=("/?size=0" "/?size=1023" "/?size=100000" "/?size=10000000" "/?size=100000000" "/?size=1000&delay=200")
printf '%-24s %-8s %10s %10s %10s\n' page client find_site connect elapsed
for page in "${pages[@]}"; do
  : > "$out.session"
  : > "$out.probe"
  : > "$out.curl"
  # Interleaved, so the three clients see the same load of the machine.
  for _ in $(seq "$runs"); do
    "$probe" "$host" "$page" 1 >> "$out.session"
    "$probe" "$host" "$page" 1 probe >> "$out.probe"
    curl -4 -s -o /dev/null -A Quorvel -H 'Accept: */*' -H 'Cache-Control: no-cache' -H 'Pragma: no-cache' \
      -w '%{time_namelookup} %{time_connect} %{time_total}\n' "http://$host$page" |
      awk '{ printf "%.3f %.3f %.3f\n", $1 * 1000, ($2 - $1) * 1000, $3 * 1000 }' >> "$out.curl"
  done
  python3 - "$page" "$out.session" "$out.probe" "$out.curl" <<'PY'
import statistics, sys
page = sys.argv[1]
medians = {}
for name, path in (("session", sys.argv[2]), ("probe", sys.argv[3]), ("curl", sys.argv[4])):
    rows = [list(map(float, line.split()[:3])) for line in open(path)]
    medians[name] = [statistics.median(column) for column in zip(*rows)]
    print("%-24s %-8s %10.3f %10.3f %10.3f" % (page, name, *medians[name]))
worst = max(abs(p - c) for p, c in zip(medians["probe"], medians["curl"]))
print("%-24s %-8s %10.3f" % (page, "probe-curl max |diff|", worst))
PY
done
