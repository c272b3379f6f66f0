#!/usr/bin/env bash
# Checks quorvel-monitor.service with systemd-analyze verify, pointed at the
# built quorvel-cli and the shipped configuration file, and checks that the
# configuration sets every variable the unit's command line uses.
#
#   unit_test.sh UNIT CONF QUORVEL_CLI
set -euo pipefail
unit=$(realpath "$1") conf=$(realpath "$2") cli=$(realpath "$3")
if ! command -v systemd-analyze >/dev/null; then
  echo "SKIPPED: systemd-analyze is not installed (Debian package systemd)"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

sed -e "s|^ExecStart=quorvel-cli |ExecStart=$cli |" -e "s|^EnvironmentFile=.*|EnvironmentFile=$conf|" \
  "$unit" >"$work/quorvel-monitor.service"
grep -q "^ExecStart=$cli " "$work/quorvel-monitor.service"
if ! output=$(systemd-analyze verify --man=no "$work/quorvel-monitor.service" 2>&1); then
  echo "$output"
  echo "FAILED: systemd-analyze verify"
  exit 1
fi
if [ -n "$output" ]; then
  echo "$output"
  echo "FAILED: systemd-analyze verify has remarks"
  exit 1
fi

# The program itself is given no capability; only the ICMP helper's file
# capability may take effect, so the bounding set holds that one alone.
if grep -q '^AmbientCapabilities=' "$unit" || [ "$(grep '^CapabilityBoundingSet=' "$unit")" != "CapabilityBoundingSet=CAP_NET_RAW" ]; then
  echo "FAILED: the unit gives capabilities beyond the ICMP helper's CAP_NET_RAW"
  exit 1
fi

used=$(grep '^ExecStart=' "$unit" | grep -o '\${\?QUORVEL_[A-Z_]*' | tr -d '${' | sort -u)
for name in $used; do
  if ! grep -q "^$name=" "$conf"; then
    echo "FAILED: $conf does not set $name"
    exit 1
  fi
done
echo "quorvel-monitor.service verified; $conf sets" $used
