#!/usr/bin/env bash
# Who holds the raw-socket privilege, tried as an ordinary user would meet it.
#
# BUILD_DIR is installed with `cmake --install --prefix` into a fresh folder
# and only its ICMP helper gets the raw-socket capability, as the package's
# post-install step gives it. Then, in private mount and network namespaces
# with ping sockets refused to every group, the user nobody pings and traces
# 127.0.0.1 with the installed quorvel-cli: the rows must be those it gets
# with ping sockets, the program must hold no capability while its helper
# works, and without the helper's capability the ping must fail. Served on a
# socket with an ambient capability, the way the monitoring service reaches
# it, the helper must give the same rows, again with no capability in
# quorvel-cli; a socket that is missing or closed to the user gives 604. The
# desktop program's route page (its real-network test, run as nobody) must
# ping and trace the same way with no capability of its own.
#
# usage: privilege_test.sh BUILD_DIR ROUTE_PAGE_TEST
# Exits 77 (skipped, with a message) without root, namespaces or file capabilities.
set -euo pipefail

fail() { echo "FAILED: $*" >&2; exit 1; }
skip() { echo "SKIPPED: the privilege test: $*"; exit 77; }
step() { echo "== $*"; }

# The capability sets of a process, "CapPrm CapEff", from /proc; fails when
# the process has gone, also when it went while its status was read (an
# exiting process's status can lack its later lines).
capabilities_of() {
  local prm="" eff="" line
  {
    while read -r line; do
      case $line in
        CapPrm:*) prm=${line#CapPrm:} ;;
        CapEff:*) eff=${line#CapEff:} ;;
      esac
    done <"/proc/$1/status"
  } 2>/dev/null || return 1
  [ -n "$prm" ] && [ -n "$eff" ] || return 1
  echo "${prm//[[:space:]]/} ${eff//[[:space:]]/}"
}
readonly none="0000000000000000 0000000000000000"

# The first child process of process $1, or nothing. (The kernel's list ends
# without a newline, so read reports end-of-file even when it read a number.)
child_of() {
  local task children
  for task in /proc/"$1"/task/*; do
    children=""
    read -r children _ 2>/dev/null <"$task/children" || true
    if [ -n "$children" ]; then
      echo "$children"
      return
    fi
  done
}

inside() {
  local work=$1 build_dir=$2 route_test=$3
  local prefix=$work/prefix
  local helper=$prefix/lib/quorvel/quorvel-icmp-helper
  local range=/proc/sys/net/ipv4/ping_group_range
  # No program started here outlives a failure.
  trap 'kill $(jobs -p) 2>/dev/null || true' EXIT
  ip link set lo up
  echo "1 0" 2>/dev/null >"$range" || skip "net.ipv4.ping_group_range cannot be set here"

  # Run as nobody; setpriv and env replace themselves, so $! of a job started
  # with it is the program's own process.
  local as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups env -i HOME="$work/home")
  # Ping and trace rows without their times, which differ from run to run.
  # Variables for quorvel-cli, as VAR=VALUE words.
  local cli_env=()
  rows() {
    local output
    for command in "ping 127.0.0.1 -c 3" "trace 127.0.0.1 --resolve"; do
      output=$("${as_user[@]}" "${cli_env[@]}" "$prefix/bin/quorvel-cli" $command --json) ||
        fail "quorvel-cli $command: $output"
      python3 -c 'import json, sys
def strip(value):
    if isinstance(value, dict): return {k: strip(v) for k, v in value.items() if k != "time_ms"}
    if isinstance(value, list): return [strip(v) for v in value]
    return value
print(json.dumps(strip(json.loads(sys.argv[1])), sort_keys=True))' "$output"
    done
  }

  # Pings 127.0.0.1 as nobody until the helper serving it runs as a child of
  # process $1 ("self": of quorvel-cli itself), then stops the ping. Sets
  # cli_caps and helper_caps ("CapPrm CapEff") and helper_pid.
  observe_ping() {
    local parent=$1 cli tries
    "${as_user[@]}" "${cli_env[@]}" "$prefix/bin/quorvel-cli" ping 127.0.0.1 -c 1000000 >/dev/null &
    cli=$!
    [ "$parent" != self ] || parent=$cli
    for tries in $(seq 5000); do
      helper_pid=$(child_of "$parent")
      if [ -n "$helper_pid" ] && [ "$(readlink "/proc/$helper_pid/exe" 2>/dev/null)" = "$helper" ] &&
        helper_caps=$(capabilities_of "$helper_pid") && cli_caps=$(capabilities_of "$cli"); then
        break
      fi
      helper_pid=""
    done
    kill "$cli"
    wait "$cli" || true
    [ -n "$helper_pid" ] || fail "never saw quorvel-cli with its helper"
  }

  step "capabilities of the installed files"
  [ -x "$helper" ] || fail "no helper at $helper"
  setcap cap_net_raw+ep "$helper" 2>/dev/null || skip "file capabilities cannot be set here"
  local listed
  listed=$(getcap -r "$prefix")
  [ "$listed" = "$helper cap_net_raw=ep" ] || fail "capabilities: '$listed'"
  echo "$listed"

  step "the same rows through the helper as through a ping socket"
  echo "0 2147483647" >"$range"
  local with_ping_sockets without
  with_ping_sockets=$(rows)
  echo "1 0" >"$range"
  without=$(rows)
  echo "$without"
  [ "$with_ping_sockets" = "$without" ] || fail "rows differ; with ping sockets: $with_ping_sockets"

  step "quorvel-cli holds no capability while its helper works"
  observe_ping self
  # The helper itself holds the capability only until its socket is open
  # (icmp_helper_test checks what it keeps); it refuses to serve otherwise.
  echo "quorvel-cli CapPrm CapEff: $cli_caps; its helper: $helper_caps"
  [ "$cli_caps" = "$none" ] || fail "quorvel-cli holds capabilities: $cli_caps"
  for tries in $(seq 500); do
    kill -0 "$helper_pid" 2>/dev/null || break
    sleep 0.01
  done
  ! kill -0 "$helper_pid" 2>/dev/null || fail "the helper outlived quorvel-cli"

  step "without the helper's capability nothing pings"
  setcap -r "$helper"
  local output
  if output=$("${as_user[@]}" "$prefix/bin/quorvel-cli" ping 127.0.0.1 -c 1 2>&1); then fail "ping worked: $output"; fi
  grep -q 604 <<<"$output" || fail "no 604: $output"
  setcap cap_net_raw+ep "$helper"

  step "a helper served on a socket, as the monitoring service gets it"
  # As quorvel-icmp-helper.socket and its service do: one helper per
  # connection, the connection as its standard input, run as a user of its
  # own with CAP_NET_RAW as an ambient capability under no_new_privs (where
  # file capabilities do not count: the helper's own is removed here).
  setcap -r "$helper"
  mkdir -m 755 "$work/run"
  local socket=$work/run/quorvel-icmp-helper.sock
  systemd-socket-activate --seqpacket --accept --inetd --listen="$socket" \
    setpriv --reuid=daemon --regid=daemon --clear-groups --inh-caps=+net_raw --ambient-caps=+net_raw \
    --bounding-set=-all,+net_raw --no-new-privs "$helper" 2>"$work/activate.log" &
  local server=$!
  for tries in $(seq 500); do
    [ -S "$socket" ] && break
    sleep 0.01
  done
  [ -S "$socket" ] || { cat "$work/activate.log"; fail "the helper's socket never appeared"; }
  # The socket unit's SocketGroup= and SocketMode=: nobody's group may connect.
  chgrp nogroup "$socket"
  chmod 660 "$socket"
  cli_env=(QUORVEL_ICMP_HELPER_SOCKET="$socket")
  local served
  served=$(rows)
  [ "$with_ping_sockets" = "$served" ] || fail "rows differ through the served helper: $served"
  observe_ping "$server"
  echo "quorvel-cli CapPrm CapEff: $cli_caps; the served helper: $helper_caps"
  [ "$cli_caps" = "$none" ] || fail "quorvel-cli holds capabilities: $cli_caps"
  # A socket that is not there, or not open to the user, gives 604 at once.
  chgrp root "$socket"
  local unusable
  for unusable in "$work/run/none" "$socket"; do
    if output=$(timeout 30 "${as_user[@]}" QUORVEL_ICMP_HELPER_SOCKET="$unusable" "$prefix/bin/quorvel-cli" \
      ping 127.0.0.1 -c 1 2>&1); then
      fail "ping worked through $unusable: $output"
    fi
    grep -q 604 <<<"$output" || fail "no 604 through $unusable: $output"
  done
  cli_env=()
  kill "$server"
  wait "$server" || true
  setcap cap_net_raw+ep "$helper"

  step "the desktop program's route page, as nobody, through the helper"
  # The test uses the build's engine; its helper is swapped for a copy
  # holding the capability, in this mount namespace only.
  cp "$build_dir/engine/quorvel-icmp-helper" "$work/helper"
  setcap cap_net_raw+ep "$work/helper"
  # Each helper the page starts first notes its parent's process number and
  # capabilities, then becomes the helper with the capability: the page is
  # seen at the moment it uses a helper, however briefly the helper lives.
  local noted=$work/home/page-capabilities
  printf '#!/bin/sh\necho "$PPID" >>%s\ngrep -E "^Cap(Prm|Eff):" "/proc/$PPID/status" >>%s\nexec %s "$@"\n' \
    "$noted" "$noted" "$work/helper" >"$work/helper-start"
  chmod 755 "$work/helper-start"
  mount --bind "$work/helper-start" "$build_dir/engine/quorvel-icmp-helper"
  # nobody may not reach the build where it lies (below a home folder or a
  # folder from mktemp -d), so the build is seen through $work, which nobody
  # can reach; the test's libraries are taken from there too.
  mkdir "$work/build"
  mount --rbind "$build_dir" "$work/build"
  local libraries=$work/build/engine:$work/build/platform/postbox
  "${as_user[@]}" LD_LIBRARY_PATH="$libraries" QT_QPA_PLATFORM=offscreen "$work/build/${route_test#"$build_dir"/}" \
    >"$work/route.log" 2>&1 &
  local page=$!
  wait "$page" || { cat "$work/route.log"; fail "the route page test as nobody"; }
  [ -s "$noted" ] || fail "never saw the route page with its helper"
  local starts others held
  starts=$(grep -c -x "$page" "$noted" || true)
  others=$(grep -c -x '[0-9]*' "$noted" || true)
  [ "$starts" = "$others" ] || fail "helpers started by another process than the route page: $(cat "$noted")"
  held=$(grep '^Cap' "$noted" | grep -v -x 'Cap\(Prm\|Eff\):[[:space:]]*0*' || true)
  [ -z "$held" ] || fail "the route page held capabilities while it used its helper: $held"
  local seen="$none ($starts helpers)"
  echo "route page CapPrm CapEff while its helper ran: $seen"
  echo "privilege test passed"
}

if [ "${1:-}" = --inside ]; then
  shift
  inside "$@"
  exit
fi

build_dir=$(cd "${1:?usage: privilege_test.sh BUILD_DIR ROUTE_PAGE_TEST}" && pwd)
route_test=${2:?usage: privilege_test.sh BUILD_DIR ROUTE_PAGE_TEST}
case "$route_test" in
  "$build_dir"/*) ;;
  *) fail "the route page test $route_test is not in the build $build_dir" ;;
esac
if [ "$(id -u)" -ne 0 ] || ! unshare -m -n true 2>/dev/null; then
  skip "needs root and private mount and network namespaces, not available here"
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/quorvel-privilege-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
mkdir "$work/home"
chown nobody "$work/home"
cmake --install "$build_dir" --prefix "$work/prefix" >/dev/null || fail "cmake --install"
unshare -m -n --propagation private "$0" --inside "$work" "$build_dir" "$route_test"
