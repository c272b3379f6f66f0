#!/usr/bin/env bash
# quorvel-icmp-helper may hold a capability, so what it can call is fixed:
# it links the C library alone and imports only the calls it is known to
# make, none that reads the environment or a file, loads code or starts a
# program. A new import fails here until it is judged and added.
#
#   helper_imports_test.sh HELPER
set -euo pipefail
helper=$1
needed=$(readelf -d "$helper" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tr '\n' ' ')
if [ "$needed" != "libc.so.6 " ]; then
  echo "FAILED: $helper links $needed; only libc.so.6 is allowed"
  exit 1
fi
allowed=" __cxa_finalize __errno_location __libc_start_main __stack_chk_fail clock_gettime close_range geteuid
  getgid getrandom getsockopt getuid htons memcmp memcpy memset ntohs ppoll prctl recv recvfrom send sendto setgroups setresgid
  setresuid setsockopt socket syscall"
allowed=" $(echo $allowed) "
# Weak references of the start files ("w") are not calls. The C library's
# checked variants (_FORTIFY_SOURCE) of allowed calls are allowed too.
unexpected=""
for symbol in $(nm -D --undefined-only "$helper" | awk '$1 == "U" {sub(/@.*/, "", $2); print $2}'); do
  [[ $allowed == *" $symbol "* ]] && continue
  [[ $symbol =~ ^__(.*)_chk$ && $allowed == *" ${BASH_REMATCH[1]} "* ]] && continue
  unexpected+=" $symbol"
done
if [ -n "$unexpected" ]; then
  echo "FAILED: $helper imports calls it is not known to need:$unexpected"
  exit 1
fi
echo "$helper links libc.so.6 alone and imports only the calls it needs"
