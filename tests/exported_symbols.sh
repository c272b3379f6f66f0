#!/usr/bin/env bash
# libsondex.so must export exactly the 47 dll_ functions declared in sondex.h
# (the 45 of the original interface, dll_drop_records_before and
# dll_prefer_address_family): every one of them, and nothing else.
set -euo pipefail
lib=$1 header=$2
exported=$(nm -D --defined-only "$lib" | awk '{print $3}' | sort)
declared=$(grep -oE 'SONDEX_EXPORT [a-z0-9_ ]+ \*?(dll_[a-zA-Z_]+)\(' "$header" | grep -oE 'dll_[a-zA-Z_]+' | sort)
status=0
stray=$(comm -23 <(echo "$exported") <(echo "$declared"))
if [ -n "$stray" ]; then echo "exported but not part of the interface:"; echo "$stray"; status=1; fi
missing=$(comm -13 <(echo "$exported") <(echo "$declared"))
if [ -n "$missing" ]; then echo "declared but not exported:"; echo "$missing"; status=1; fi
count=$(echo "$declared" | wc -l)
if [ "$count" -ne 47 ]; then echo "sondex.h declares $count dll_ functions, not 47"; status=1; fi
[ "$status" -eq 0 ] && echo "exactly the $count dll_ functions are exported"
exit "$status"
