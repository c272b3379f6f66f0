#!/usr/bin/env bash
# libsondex.so must export exactly the dll_ functions that are defined by the
# engine and declared in sondex.h: nothing else leaves the library.
set -euo pipefail
lib=$1 header=$2
exported=$(nm -D --defined-only "$lib" | awk '$2 == "T" || $2 == "D" || $2 == "B" || $2 == "W" {print $3}' | sort)
declared=$(grep -oE 'SONDEX_EXPORT [a-z0-9_ ]+ \*?(dll_[a-zA-Z_]+)\(' "$header" | grep -oE 'dll_[a-zA-Z_]+' | sort)
stray=$(comm -23 <(echo "$exported") <(echo "$declared"))
if [ -n "$stray" ]; then echo "exported but not part of the interface:"; echo "$stray"; exit 1; fi
missing=$(comm -13 <(echo "$exported") <(echo "$declared"))
if [ -n "${QUORVEL_REQUIRE_ALL_EXPORTS:-}" ] && [ -n "$missing" ]; then
  echo "declared but not exported:"; echo "$missing"; exit 1
fi
echo "$(echo "$exported" | wc -l) dll_ exports, nothing else"
