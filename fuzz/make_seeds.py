#!/usr/bin/env python3
"""Writes a few small valid data files into the folder given, as the fuzz
target's seed corpus."""
import os
import struct
import sys

SIGNATURE = b"vantor ping metrics file ver 1.0\0"


def site(address, records):
    block = struct.pack("<I", len(address) + 1) + address + b"\0" + struct.pack("<i", len(records))
    for time_fields, measurements in records:
        block += struct.pack("<9i", *time_fields) + struct.pack("<5iI", *measurements)
    return block


JAN_1980 = (80, 0, 2, 2, 3, 55, 3, 1, 0)
SUMMER = (121, 6, 1, 12, 0, 0, 4, 181, 1)
AMBIGUOUS = (121, 9, 31, 2, 30, 0, 0, 303, 0)
OK = (12, 20, 30, 40, 5000, 1234)
FAILED = (-1, -1, -1, -1, -1, 0xFFFFFFFF)

SEEDS = {
    "empty.qvl": SIGNATURE,
    "one-site-one-record.qvl": SIGNATURE + site(b"a", [(JAN_1980, OK)]),
    "site-without-records.qvl": SIGNATURE + site(b"http://example.test/", []),
    "two-sites.qvl": SIGNATURE
    + site(b"http://one.example.test/", [(JAN_1980, OK), (SUMMER, FAILED)])
    + site(b"two.example.test", [(AMBIGUOUS, OK), ((121, 9, 31, 2, 30, 0, 0, 303, 1), OK), (SUMMER, OK)]),
}

os.makedirs(sys.argv[1], exist_ok=True)
for name, data in SEEDS.items():
    with open(os.path.join(sys.argv[1], name), "wb") as f:
        f.write(data)
