#!/usr/bin/env python3
"""Tests of `quorvel-cli monitor --json`, run as a process: every line of its
standard output is parsed as JSON, and the records it wrote are compared with
those the data file of the same series holds.

Runs inside the private network namespace of scripts/netns-run (ctest starts
it that way), as the one real probe here reaches loopback.

  monitor_json_test.py --cli BIN
"""

import calendar
import json
import os
import queue
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

from quorvel_cli_test import data_file_bytes, run_tests

ARGS = None
ENV = dict(os.environ, TZ="UTC")
DEADLINE = 90  # seconds any one run or wait may take
MEASUREMENTS = ("hops", "ping_ms", "find_site_ms", "connect_ms", "rate_bytes_per_s", "elapsed_ms")


def show_json(path, site):
    result = subprocess.run([ARGS.cli, "show", path, site, "--json"], env=ENV, capture_output=True, text=True,
                            timeout=DEADLINE)
    assert result.returncode == 0, result.stderr
    return json.loads(result.stdout)["records"]


def parse_lines(text):
    """The JSON objects of `text`, one a line; fails on any other line."""
    return [json.loads(line) for line in text.splitlines()]


class MonitorJsonTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="quorvel-monitor-json-")
        self.addCleanup(shutil.rmtree, self.folder, ignore_errors=True)
        self.data = os.path.join(self.folder, "series.qvl")

    def assert_records_match_file(self, lines, sites, held_before):
        """The record lines are the records the series added to the data
        file, site by site in the order measured."""
        for site in sites:
            written = [line for line in lines if line["site"] == site]
            stored = show_json(self.data, site)[held_before.get(site, 0):]
            self.assertEqual(len(written), len(stored), site)
            for line, record in zip(written, stored):
                self.assertEqual(set(line), {"type", "site", "time", "time_stamp", *MEASUREMENTS}, line)
                self.assertEqual(line["type"], "record")
                self.assertEqual(line["time"], record["time"])
                self.assertEqual(line["time_stamp"],
                                 calendar.timegm(time.strptime(record["time"], "%a %b %d %H:%M:%S %Y")))
                for measurement in MEASUREMENTS:
                    self.assertEqual(line[measurement], record[measurement], (site, measurement))
        self.assertEqual({line["site"] for line in lines}, set(sites))

    def test_a_series_writes_each_new_record_and_a_summary_as_json_lines(self):
        # A site of the loaded file, its address in need of JSON escaping,
        # holds a record from before; only the series' own records are written.
        loaded = 'http://one.invalid/a"b\\c'
        added = "http://two.invalid/page"
        with open(self.data, "wb") as f:
            f.write(data_file_bytes([(loaded, [((2001, 5, 6, 7, 8, 9), 3, -1, 4, 9, 2048, 1500)])]))
        result = subprocess.run([ARGS.cli, "monitor", "--simulated", "--rounds", "2", "--json", "--data", self.data,
                                 added], env=ENV, capture_output=True, text=True, timeout=DEADLINE)
        self.assertEqual(result.returncode, 0, result.stderr)
        lines = parse_lines(result.stdout)
        *records, summary = lines
        self.assertEqual(len(records), 4, result.stdout)
        self.assert_records_match_file(records, [loaded, added], {loaded: 1})
        self.assertEqual(summary, {"type": "summary", "records": 4, "rounds": 2, "halted": False,
                                   "data": self.data, "saved": True})
        self.assertIn("Test 2/2 done", result.stderr)

    def test_a_site_address_that_is_not_utf8_still_gives_valid_json(self):
        with open(self.data, "wb") as f:
            f.write(data_file_bytes([("http://one.invalid/~", [])]).replace(b"~", b"\xff"))
        result = subprocess.run([ARGS.cli, "monitor", "--simulated", "--rounds", "1", "--json", "--data", self.data],
                                env=ENV, capture_output=True, timeout=DEADLINE)
        self.assertEqual(result.returncode, 0, result.stderr)
        record, summary = parse_lines(result.stdout.decode("utf-8"))
        # As in every other JSON document of quorvel-cli: the byte as %XX.
        self.assertEqual(record["site"], "http://one.invalid/%FF")
        self.assertEqual(summary["records"], 1)

    def test_failed_measurements_are_null(self):
        # Nothing listens on loopback port 1: the page is never timed.
        site = "http://127.0.0.1:1/never"
        result = subprocess.run([ARGS.cli, "monitor", "--rounds", "1", "--json", "--data", self.data, site],
                                env=ENV, capture_output=True, text=True, timeout=DEADLINE)
        self.assertEqual(result.returncode, 0, result.stderr)
        record, summary = parse_lines(result.stdout)
        for measurement in ("connect_ms", "rate_bytes_per_s", "elapsed_ms"):
            self.assertIsNone(record[measurement], measurement)
        self.assert_records_match_file([record], [site], {})
        self.assertEqual(summary["records"], 1)

        # Without a data file the lines are the only output: no tables.
        result = subprocess.run([ARGS.cli, "monitor", "--rounds", "1", "--json", site], env=ENV,
                                capture_output=True, text=True, timeout=DEADLINE)
        self.assertEqual(result.returncode, 0, result.stderr)
        record, summary = parse_lines(result.stdout)
        self.assertEqual((record["site"], record["elapsed_ms"]), (site, None))
        self.assertEqual(summary, {"type": "summary", "records": 1, "rounds": 1, "halted": False,
                                   "data": None, "saved": None})

    def start_endless_series(self, site, stderr):
        """A simulated series of `site` that runs until stopped, its lines
        on a pipe."""
        process = subprocess.Popen([ARGS.cli, "monitor", "--simulated", "--rounds", "0", "--json", "--data",
                                    self.data, site], env=ENV, stdout=subprocess.PIPE, stderr=stderr, text=True)
        self.addCleanup(process.kill)
        return process

    def test_records_arrive_while_the_series_runs_and_a_halt_ends_with_the_summary(self):
        site = "http://one.invalid/"
        process = self.start_endless_series(site, subprocess.DEVNULL)
        self.addCleanup(process.stdout.close)
        lines = queue.Queue()
        reader = threading.Thread(target=lambda: [lines.put(line) for line in process.stdout], daemon=True)
        reader.start()
        first = json.loads(lines.get(timeout=DEADLINE))
        self.assertEqual((first["type"], first["site"]), ("record", site))
        self.assertIsNone(process.poll(), "the first record came only at the end")
        process.send_signal(signal.SIGTERM)
        self.assertEqual(process.wait(timeout=DEADLINE), 130)
        reader.join(timeout=DEADLINE)
        *rest, summary = [json.loads(line) for line in list(lines.queue)]
        self.assert_records_match_file([first, *rest], [site], {})
        self.assertEqual(summary, {"type": "summary", "records": 1 + len(rest), "rounds": summary["rounds"],
                                   "halted": True, "data": self.data, "saved": True})

    def test_a_reader_that_goes_away_halts_the_series_and_keeps_what_was_measured(self):
        # As `monitor --json | head -n 1` does: the reader closes the pipe
        # after the first line.
        site = "http://one.invalid/"
        process = self.start_endless_series(site, subprocess.PIPE)
        first = json.loads(process.stdout.readline())
        self.assertEqual(first["site"], site)
        process.stdout.close()
        self.assertEqual(process.wait(timeout=DEADLINE), 130)
        self.assertIn("halting the series", process.stderr.read())
        process.stderr.close()
        self.assertGreaterEqual(len(show_json(self.data, site)), 1)


def main():
    return run_tests(sys.modules[__name__], "--cli")


if __name__ == "__main__":
    sys.exit(main())
