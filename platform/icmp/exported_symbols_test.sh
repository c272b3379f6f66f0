#!/usr/bin/env bash
# libsondex-icmp.so exports its three entry points and nothing else.
set -euo pipefail
exported=$(nm -D --defined-only "$1" | awk '$2 ~ /^[TDBWVRi]$/ {print $3}' | sort | tr '\n' ' ')
expected="icmp_close icmp_open icmp_send_echo "
if [ "$exported" != "$expected" ]; then echo "exported: $exported; expected: $expected"; exit 1; fi
echo "exports: $exported"
