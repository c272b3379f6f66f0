#!/usr/bin/env bash
# Only the front ends' ports call the engine: among the object files given
# (inside static libraries or alone), the ones that refer to a dll_ function
# must be exactly those named by --allowed.
#   engine_callers.sh --allowed engine_binding.cpp.o engine_port.cpp.o -- FILE...
set -euo pipefail
allowed=()
while [ "$1" != "--" ]; do
  [ "$1" = "--allowed" ] || allowed+=("$1")
  shift
done
shift
callers=$(nm -A --undefined-only "$@" | awk '$NF ~ /^dll_/ {print $1}' | sed -E 's/:[^:]*$//; s/.*[:/]//' | sort -u)
expected=$(printf '%s\n' "${allowed[@]}" | sort -u)
if [ "$callers" != "$expected" ]; then
  echo "object files that call the engine:"
  echo "$callers"
  echo "expected exactly:"
  echo "$expected"
  exit 1
fi
echo "only $(echo "$callers" | tr '\n' ' ')call dll_ functions"
