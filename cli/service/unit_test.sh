#!/usr/bin/env bash
# Checks quorvel-monitor.service and, from the same folder, the ICMP helper's
# quorvel-icmp-helper.socket and quorvel-icmp-helper@.service.in with
# systemd-analyze verify, pointed at the built quorvel-cli and helper and the
# shipped configuration file; checks who may hold a capability (the helper's
# service alone, CAP_NET_RAW alone) and how exposed systemd rates them, that
# the monitor reaches the helper's socket, and that the configuration sets
# every variable the monitor's command line uses. No systemd runs these units
# here: they are checked, not started.
#
#   unit_test.sh UNIT CONF QUORVEL_CLI QUORVEL_ICMP_HELPER
set -euo pipefail
unit=$(realpath "$1") conf=$(realpath "$2") cli=$(realpath "$3") helper=$(realpath "$4")
units=$(dirname "$unit")
if ! command -v systemd-analyze >/dev/null; then
  echo "SKIPPED: systemd-analyze is not installed (Debian package systemd)"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAILED: $*"; exit 1; }

sed -e "s|^ExecStart=quorvel-cli |ExecStart=$cli |" -e "s|^EnvironmentFile=.*|EnvironmentFile=$conf|" \
  "$unit" >"$work/quorvel-monitor.service"
grep -q "^ExecStart=$cli " "$work/quorvel-monitor.service"
cp "$units/quorvel-icmp-helper.socket" "$work/"
sed "s|@QUORVEL_ICMP_HELPER@|$helper|" "$units/quorvel-icmp-helper@.service.in" >"$work/quorvel-icmp-helper@.service"
grep -q "^ExecStart=$helper$" "$work/quorvel-icmp-helper@.service"
# The socket names its template; an instance stands for the template itself.
if ! output=$(cd "$work" && systemd-analyze verify --man=no quorvel-monitor.service quorvel-icmp-helper.socket \
  quorvel-icmp-helper@0.service 2>&1); then
  echo "$output"
  fail "systemd-analyze verify"
fi
if [ -n "$output" ]; then
  echo "$output"
  fail "systemd-analyze verify has remarks"
fi

# Hardening as systemd rates it (exposure 0 to 10): both stay well below 2.5,
# so a dropped sandboxing setting shows here.
for name in quorvel-monitor.service quorvel-icmp-helper@0.service; do
  if ! output=$(cd "$work" && systemd-analyze security --offline=yes --threshold=25 --no-pager "$name" 2>&1); then
    echo "$output" | tail -n 1
    fail "$name is exposed beyond 2.5"
  fi
  echo "$output" | tail -n 1
done

# A unit's setting as written (the last one wins, as in systemd).
setting() { grep "^$2=" "$1" | tail -n 1 | cut -d= -f2-; }
monitor=$work/quorvel-monitor.service helper_unit=$work/quorvel-icmp-helper@.service socket=$work/quorvel-icmp-helper.socket
# Only the helper's service holds a capability, and only CAP_NET_RAW; the
# network-facing monitor holds none and can gain none.
[ "$(grep -c '^CapabilityBoundingSet=' "$monitor")" = 1 ] && [ -z "$(setting "$monitor" CapabilityBoundingSet)" ] ||
  fail "the monitor's capability bounding set is not empty"
! grep -q '^AmbientCapabilities=' "$monitor" || fail "the monitor is given capabilities"
for file in "$monitor" "$helper_unit"; do
  [ "$(setting "$file" NoNewPrivileges)" = yes ] || fail "$(basename "$file") lacks NoNewPrivileges=yes"
done
[ "$(setting "$helper_unit" AmbientCapabilities)" = CAP_NET_RAW ] &&
  [ "$(setting "$helper_unit" CapabilityBoundingSet)" = CAP_NET_RAW ] ||
  fail "the helper's service does not hold CAP_NET_RAW alone"
[ "$(setting "$helper_unit" StandardInput)" = socket ] && [ "$(setting "$socket" Accept)" = yes ] ||
  fail "the helper is not given one connection as its standard input"
# The monitor connects where the socket listens and is in the socket's group.
[ "$(setting "$monitor" Environment)" = "QUORVEL_ICMP_HELPER_SOCKET=$(setting "$socket" ListenSequentialPacket)" ] ||
  fail "the monitor's QUORVEL_ICMP_HELPER_SOCKET is not the helper's socket"
[ "$(setting "$monitor" SupplementaryGroups)" = "$(setting "$socket" SocketGroup)" ] ||
  fail "the monitor is not in the helper socket's group"
grep -q '^Wants=.*quorvel-icmp-helper.socket' "$monitor" && grep -q '^After=.*quorvel-icmp-helper.socket' "$monitor" ||
  fail "the monitor does not start after the helper's socket"

used=$(grep '^ExecStart=' "$unit" | grep -o '\${\?QUORVEL_[A-Z_]*' | tr -d '${' | sort -u)
for name in $used; do
  if ! grep -q "^$name=" "$conf"; then
    fail "$conf does not set $name"
  fi
done
echo "quorvel-monitor.service and the ICMP helper's units verified; $conf sets" $used
