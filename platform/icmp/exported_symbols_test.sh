#!/usr/bin/env bash
# libsondex-icmp.so exports its IPv4 and IPv6 entry points and nothing else.
set -euo pipefail
exported=$(nm -D --defined-only "$1" | awk '$2 ~ /^[TDBWVRi]$/ {print $3}' | LC_ALL=C sort | tr '\n' ' ')
expected="icmp6_close icmp6_open icmp6_send_echo icmp_close icmp_open icmp_send_echo "
if [ "$exported" != "$expected" ]; then echo "exported: $exported; expected: $expected"; exit 1; fi
echo "exports: $exported"
