#!/usr/bin/env bash
# The Debian package as a user gets it: built with CPack from BUILD_DIR,
# checked with lintian, desktop-file-validate and appstreamcli, then
# installed with dpkg in a private mount and network namespace (the system's
# /usr, /etc and /var seen through overlays that vanish with the namespace,
# the source and build trees hidden) and used from there by an ordinary user:
# quorvel-cli looks up localhost and pings 127.0.0.1, quorvel tells its
# version. The maintainer script is tried both ways (the raw-socket capability
# on the ICMP helper alone when ping sockets are not allowed for all groups,
# on nothing after reconfiguring once they are), the installed monitoring service is verified
# and enabled, and purging the package must leave none of its files behind
# (nor the link that enabling the service made). The host's service manager
# is out of reach throughout: /run is private to the namespace, systemctl
# works offline on unit files, and sockets where the manager's and the system
# bus's would be note any attempt to reach them, which fails the test.
# Before installing, the screenshots are taken again with scripts/screenshots
# from BUILD_DIR and compared with those of packaging/screenshots.
#
# usage: package_test.sh BUILD_DIR
# Exits 77 (skipped, with a message) when no private namespaces can be had.
set -euo pipefail

fail() { echo "FAILED: $*" >&2; exit 1; }
skip() { echo "SKIPPED: installing the package: $*"; exit 77; }
step() { echo "== $*"; }

# Runs a command as the ordinary user nobody.
as_user() { setpriv --reuid=nobody --regid=nogroup --clear-groups "$@"; }

# Pings 127.0.0.1 twice as nobody with the installed quorvel-cli and checks
# that both echoes were answered.
ping_as_user() {
  local output
  output=$(as_user env "$@" /usr/bin/quorvel-cli ping -c 2 --json 127.0.0.1) || fail "quorvel-cli ping as nobody: $output"
  python3 - "$output" <<'PY' || fail "unexpected ping result: $output"
import json, sys
iterations = json.loads(sys.argv[1])["iterations"]
assert len(iterations) == 2 and all(i.get("time_ms") is not None and not i.get("failed") for i in iterations)
PY
}

# The file capabilities of every file the package installed.
package_capabilities() { dpkg -L quorvel | xargs -d '\n' getcap 2>/dev/null; }

# The part that runs inside the namespaces, as root there.
inside() {
  local work=$1 source_dir=$2 build_dir=$3
  local layers=$work/layers
  cd "$work"
  ip link set lo up

  mkdir -p "$layers"
  mount -t tmpfs tmpfs "$layers"
  for dir in usr etc var; do
    mkdir -p "$layers/$dir.upper" "$layers/$dir.work"
    mount -t overlay overlay -o "lowerdir=/$dir,upperdir=$layers/$dir.upper,workdir=$layers/$dir.work" "/$dir" ||
      skip "no overlay mount of /$dir can be had here"
  done
  echo "1 0" 2>/dev/null >/proc/sys/net/ipv4/ping_group_range || skip "net.ipv4.ping_group_range cannot be set here"
  # Nothing of the build may be used: the trees are out of sight from here on.
  mount -t tmpfs tmpfs "$source_dir"
  if [ -d "$build_dir" ]; then mount -t tmpfs tmpfs "$build_dir"; fi
  # The manual-page index need not be rebuilt for a package that is thrown away.
  rm -f /var/lib/man-db/auto-update

  # The service manager of the host stays out of reach: an empty /run hides
  # its sockets and tells the maintainer scripts that systemd is not running,
  # systemctl edits unit links offline, and listeners on the sockets' places
  # note anything that would have reached the manager or the system bus.
  mount -t tmpfs tmpfs /run
  mkdir -p /run/systemd /run/dbus
  export SYSTEMD_OFFLINE=1
  python3 - "$work/manager-contacts" /run/systemd/private /run/dbus/system_bus_socket <<'PY' &
import select, socket, sys
listeners = []
for path in sys.argv[2:]:
    listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    listener.bind(path)
    listener.listen()
    listeners.append(listener)
open(sys.argv[1], "w").close()
while True:
    for listener in select.select(listeners, [], [])[0]:
        connection, _ = listener.accept()
        with open(sys.argv[1], "a") as log:
            log.write(listener.getsockname() + "\n")
        connection.close()
PY
  local canary=$! tries=0
  trap "kill $canary 2>/dev/null || true" EXIT
  until [ -e "$work/manager-contacts" ]; do
    kill -0 "$canary" 2>/dev/null && [ $((tries += 1)) -lt 100 ] || fail "the sockets that note contacts did not start"
    sleep 0.1
  done
  [ "$(systemctl is-system-running 2>/dev/null)" = offline ] || fail "systemctl does not work offline here"

  local deb interpreter library loaded
  deb=$(echo "$work"/dist/quorvel_*.deb)

  step "install where ping sockets are not allowed"
  dpkg -i "$deb" >/dev/null || fail "dpkg -i"
  [ "$(package_capabilities)" = "/usr/lib/quorvel/quorvel-icmp-helper cap_net_raw=ep" ] ||
    fail "capabilities other than the ICMP helper's: $(package_capabilities)"
  for program in quorvel quorvel-cli; do
    # Through the loader itself: ldd on a program with a capability would run it.
    interpreter=$(readelf -l "/usr/bin/$program" | sed -n 's/.*interpreter: \(.*\)]/\1/p')
    for library in libsondex.so libpostbox.so; do
      loaded=$("$interpreter" --list "/usr/bin/$program" | sed -n "s|^\t$library => \(.*\) (.*|\1|p")
      [ "$(readlink -f "$loaded")" = "/usr/lib/quorvel/$library" ] || fail "$program loads $library from '$loaded'"
    done
  done

  local output
  output=$(as_user /usr/bin/quorvel-cli lookup localhost) || fail "quorvel-cli lookup localhost: $output"
  echo "$output"
  grep -q '127\.0\.0\.1' <<<"$output" || fail "lookup localhost did not give 127.0.0.1"
  ping_as_user
  output=$(as_user /usr/bin/quorvel --version) || fail "quorvel --version: $output"
  [ "$output" = "quorvel $(dpkg-deb -f "$deb" Version)" ] || fail "quorvel --version gave '$output'"

  step "the monitoring service, as installed, enabled as a user would"
  if command -v systemd-analyze >/dev/null; then
    systemd-analyze verify --man=no /usr/lib/systemd/system/quorvel-monitor.service || fail "systemd-analyze verify"
  else
    echo "systemd-analyze is missing: the installed unit is not verified"
  fi
  [ -f /etc/quorvel/monitor.conf ] || fail "no /etc/quorvel/monitor.conf"
  systemctl enable quorvel-monitor.service >/dev/null 2>&1 || fail "systemctl enable quorvel-monitor.service"

  step "reconfigure where ping sockets are allowed for all groups"
  echo "0 2147483647" >/proc/sys/net/ipv4/ping_group_range
  DEBIAN_FRONTEND=noninteractive dpkg-reconfigure quorvel >/dev/null || fail "dpkg-reconfigure"
  [ -z "$(package_capabilities)" ] || fail "capabilities that are not needed: $(package_capabilities)"
  ping_as_user

  step "purge"
  dpkg --purge quorvel >/dev/null || fail "dpkg --purge"
  local left
  left=$(find "$layers"/*.upper -name '*quorvel*' ! -type c)
  [ -z "$left" ] || fail "left behind after purge: $left"
  [ ! -s "$work/manager-contacts" ] || fail "the service manager was reached through: $(cat "$work/manager-contacts")"
  echo "package test passed"
}

if [ "${1:-}" = --inside ]; then
  shift
  inside "$@"
  exit
fi

build_dir=$(cd "${1:?usage: package_test.sh BUILD_DIR}" && pwd)
source_dir=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/quorvel-package-test.XXXXXX")
trap 'rm -rf "$work"' EXIT

step "build the package"
(cd "$build_dir" && cpack -B "$work/dist" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail "cpack"; }
deb=$(echo "$work"/dist/quorvel_*.deb)
[ -f "$deb" ] || fail "no package was made"
echo "$(basename "$deb"): $(stat -c %s "$deb") bytes, installed size $(dpkg-deb -f "$deb" Installed-Size) KiB"
echo "Depends: $(dpkg-deb -f "$deb" Depends)"
dpkg-deb --contents "$deb"

step "lintian"
lintian --fail-on error --display-info --tag-display-limit 0 "$deb" || fail "lintian reports errors"

step "desktop entry, AppStream metainfo and licence"
id=io.github.quorvel.Quorvel
dpkg-deb -x "$deb" "$work/root"
desktop-file-validate "$work/root/usr/share/applications/$id.desktop" || fail "desktop-file-validate"
grep -qx "Icon=$id" "$work/root/usr/share/applications/$id.desktop" || fail "the desktop entry names another icon"
# Clean but for the one remark on the id's capital, which the id keeps as
# its code hosting spells the project; also with the screenshots listed.
for metainfo in "$work/root/usr/share/metainfo/$id.metainfo.xml" "$build_dir/packaging/metainfo-check/$id.metainfo.xml"; do
  output=$(appstreamcli validate --no-net --pedantic "$metainfo") || { echo "$output"; fail "appstreamcli validate $metainfo"; }
  remarks=$(grep -E '^[EWIP]: ' <<<"$output" | grep -v "^P: $id:[0-9]*: cid-contains-uppercase-letter $id\$" || true)
  [ -z "$remarks" ] || { echo "$output"; fail "appstreamcli remarks on $metainfo"; }
done
grep -q '<screenshot type="default">' "$build_dir/packaging/metainfo-check/$id.metainfo.xml" || fail "no screenshots listed"
[ -f "$work/root/usr/share/icons/hicolor/scalable/apps/$id.svg" ] || fail "no scalable icon"
for size in 16 22 24 32 48 64 128 256; do
  file "$work/root/usr/share/icons/hicolor/${size}x${size}/apps/$id.png" | grep -q "$size x $size" || fail "icon of size $size"
done
promtool check rules "$work/root/usr/share/quorvel/quorvel-alerts.yml" >/dev/null || fail "the installed alerting rules"
python3 -m json.tool "$work/root/usr/share/quorvel/quorvel-dashboard.json" >/dev/null || fail "the installed dashboard"
copyright=$work/root/usr/share/doc/quorvel/copyright
grep -qx 'License: MIT' "$copyright" || fail "the installed copyright names no MIT licence"
# The licence's text is LICENSE's, word for word.
words() { sed -e 's/^ //' -e 's/^\.$//' | tr -s ' \n' '  '; }
[ "$(awk 'BEGIN { RS = "" } /^License: MIT\n/' "$copyright" | sed '1d' | words)" = \
  "$(sed -n '/^Permission is hereby granted/,$p' "$source_dir/LICENSE" | words)" ] ||
  fail "the installed copyright's MIT text is not LICENSE's"

step "screenshots, taken again from the program"
"$source_dir/scripts/screenshots" "$build_dir" "$work/screenshots" || fail "scripts/screenshots"
for shot in ping-route monitor; do
  made=$(file "$work/screenshots/$shot.png")
  kept=$(file "$source_dir/packaging/screenshots/$shot.png")
  echo "$made"
  [ "${made#*: }" = "${kept#*: }" ] || fail "$shot.png is not as packaging/screenshots keeps it: $kept"
done

if [ "$(id -u)" -ne 0 ] || ! unshare -m -n true 2>/dev/null; then
  skip "needs root and private mount and network namespaces, not available here"
fi
unshare -m -n --propagation private "$0" --inside "$work" "$source_dir" "$build_dir"
