#!/usr/bin/env python3
"""Tests of quorvel-cli run as a process, the way a user or a script runs it.

Runs inside the private network namespace of scripts/netns-run (ctest starts
it that way): the only network is loopback. Pings and traces meet either a
scripted network (the scripted ICMP service, loaded through
SONDEX_ICMP_SERVICE) or loopback itself; web pages come from the project's
test HTTP server on 127.0.0.1 port 80, and an HTTPS server on port 8443 whose
certificate the tests make with openssl and trust through SSL_CERT_FILE.

  quorvel_cli_test.py --cli BIN --scripted-icmp LIB --http-server SCRIPT
"""

import argparse
import json
import os
import re
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest

ARGS = None
SKIPPED = 77

# The environment every run gets: no proxy, a fixed time zone for the time
# texts, and no trust file unless a test sets one.
BASE_ENV = {k: v for k, v in os.environ.items()
            if k.lower() not in ("http_proxy", "https_proxy", "all_proxy", "ssl_cert_file",
                                 "sondex_icmp_service", "scripted_icmp")}
BASE_ENV["TZ"] = "UTC"


def in_private_network_namespace():
    """Told by the namespace itself (scripts/in-private-netns), not by the
    environment."""
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "scripts", "in-private-netns")
    return subprocess.run([script]).returncode == 0


def cli(*args, env=None, timeout=300):
    """Runs quorvel-cli with `args`; `env` adds to the base environment."""
    full_env = dict(BASE_ENV, **(env or {}))
    return subprocess.run([ARGS.cli, *args], env=full_env, capture_output=True, text=True, timeout=timeout)


def scripted(walks):
    """The environment of a run on the scripted network `walks`."""
    return {"SONDEX_ICMP_SERVICE": ARGS.scripted_icmp, "SCRIPTED_ICMP": walks}


def cells(line):
    """The cells of a line of a text table (columns stand two blanks apart)."""
    return re.split(r" {2,}", line.rstrip("\n"))


def table(stdout):
    return [cells(line) for line in stdout.splitlines()]


SIGNATURE = b"vantor ping metrics file ver 1.0\0"


def data_file_bytes(sites):
    """A data file holding `sites`: (address, records) pairs, the address
    text or bytes, each record ((year, month, day, hour, minute, second), hops,
    ping, find_site, connect, rate, elapsed) in UTC."""
    out = bytearray(SIGNATURE)
    for address, records in sites:
        text = (address if isinstance(address, bytes) else address.encode()) + b"\0"
        out += struct.pack("<I", len(text)) + text + struct.pack("<i", len(records))
        for (year, month, day, hour, minute, second), *measurements in records:
            out += struct.pack("<9i", year - 1900, month - 1, day, hour, minute, second, 0, 0, 0)
            out += struct.pack("<5iI", *measurements)
    return bytes(out)


def saves_left(folder, path):
    """Files of unfinished saves of `path` in `folder` (the engine's new files
    and those of any wrapper around it)."""
    name = os.path.basename(path)
    return [n for n in os.listdir(folder) if n.startswith(name + ".") or n.startswith("." + name + ".")]


def show_json(path, site=None):
    result = cli("show", path, *([site] if site else []), "--json")
    assert result.returncode == 0, result.stderr
    return json.loads(result.stdout)


class Usage(unittest.TestCase):
    SUBCOMMANDS = ["ping", "trace", "lookup", "monitor", "show", "export"]

    def test_help_and_version_go_to_standard_output_with_status_0(self):
        for args in [["--help"], *[[name, "--help"] for name in self.SUBCOMMANDS]]:
            with self.subTest(args=args):
                result = cli(*args)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertIn("Usage:", result.stdout)
                self.assertEqual(result.stderr, "")
        version = cli("--version")
        self.assertEqual(version.returncode, 0)
        self.assertRegex(version.stdout, r"^quorvel-cli \d+\.\d+\.\d+\n$")

    def test_usage_errors_give_status_2_and_a_message_on_standard_error(self):
        cases = [
            [], ["nosuch"], ["ping"], ["ping", "h", "-c", "0"], ["ping", "h", "-c", "many"],
            ["trace", "h", "--max-hops", "0"], ["lookup"], ["lookup", "a", "b"],
            ["monitor", "--rounds", "0"], ["monitor", "--rounds", "65536"], ["monitor", "--wait", "-1"],
            ["show"], ["export", "only-one.qvl"], ["ping", "h", "--no-such-option"],
        ]
        for args in cases:
            with self.subTest(args=args):
                result = cli(*args)
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stdout, "")
                self.assertNotEqual(result.stderr, "")


class ScriptedNetwork(unittest.TestCase):
    """Ping and trace against the scripted ICMP service."""

    def test_ping_lists_each_iteration_and_averages_over_all_of_them(self):
        # (walks, count, rows, average, status): averages count failed
        # iterations and round halves to the even neighbour.
        cases = [
            ("40@12 41@12 44@12", 3, [["1", "40", "12"], ["2", "41", "12"], ["3", "44", "12"]], ["42", "12"], 0),
            ("7@2 fail", 2, [["1", "7", "2"], ["2", "Failed", "Failed"]], ["4", "1"], 1),  # 3.5 -> 4
            ("5@3 fail", 2, [["1", "5", "3"], ["2", "Failed", "Failed"]], ["2", "2"], 1),  # 2.5 -> 2, 1.5 -> 2
            ("-@3", 1, [["1", "-1", "3"]], ["-1", "3"], 0),  # no reply is no failure
        ]
        for walks, count, rows, average, status in cases:
            with self.subTest(walks=walks):
                result = cli("ping", "127.0.0.1", "-c", str(count), env=scripted(walks))
                self.assertEqual(result.returncode, status, result.stderr)
                lines = table(result.stdout)
                self.assertEqual(lines[0], ["Iteration", "Time (ms)", "Number of Hops"])
                self.assertEqual(lines[1:1 + count], rows)
                self.assertEqual(lines[1 + count], ["", "------", "------"])
                self.assertEqual(lines[2 + count], ["Average", *average])
                self.assertEqual(len(lines), count + 3)

    def test_ping_json_holds_every_iteration_with_its_failure(self):
        result = cli("ping", "127.0.0.1", "-c", "3", "--json", env=scripted("9@4 fail -@4"))
        self.assertEqual(result.returncode, 1)
        document = json.loads(result.stdout)
        self.assertEqual(document["host"], "127.0.0.1")
        self.assertEqual(document["iterations"], [
            {"iteration": 1, "time_ms": 9, "hops": 4},
            {"iteration": 2, "failed": True, "error": {"code": 604, "class": "UNKNOWN", "operation": "UNKNOWN"}},
            {"iteration": 3, "time_ms": None, "hops": 4},
        ])
        self.assertEqual(document["average"], {"time_ms": 3, "hops": 3})  # (9 - 1) / 3, 8 / 3
        self.assertIn("604", result.stderr)

    def test_trace_lists_the_hops_from_two_steps_away_and_stops_at_the_limit(self):
        route = [["1", "7", "Not Resolved", "10.0.0.2"], ["2", "-1", "Not Resolved"],
                 ["3", "7", "Not Resolved", "10.0.0.4"], ["4", "7", "Not Resolved", "127.0.0.1"]]
        for extra, rows in [([], route), (["--max-hops", "2"], route[:2]), (["--max-hops", "9"], route)]:
            with self.subTest(extra=extra):
                result = cli("trace", "http://127.0.0.1", *extra, env=scripted("7@5/s3"))
                self.assertEqual(result.returncode, 0, result.stderr)
                lines = table(result.stdout)
                self.assertEqual(lines[0], ["Hop Number", "Time (ms)", "Server Name", "IP Address"])
                self.assertEqual(lines[1:], rows)

    def test_trace_json_names_hops_by_reverse_lookup_when_asked(self):
        result = cli("trace", "127.0.0.1", "--resolve", "--json", env=scripted("3@3"))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(json.loads(result.stdout), {
            "host": "127.0.0.1", "resolve": True, "address": "127.0.0.1", "family": 4,
            "hops": [{"hop": 1, "time_ms": 3, "name": "Not Identified", "address": "10.0.0.2", "family": 4},
                     {"hop": 2, "time_ms": 3, "name": "localhost", "address": "127.0.0.1", "family": 4}]})

    def test_engine_failures_give_status_1_with_code_class_operation_and_explanation(self):
        missing = {"SONDEX_ICMP_SERVICE": "/nonexistent/libsondex-icmp.so"}
        # (args, environment, texts expected on standard error)
        cases = [
            (["ping", "127.0.0.1"], missing, ["601 UNKNOWN.UNKNOWN", "libsondex-icmp.so"]),
            (["trace", "127.0.0.1"], scripted("fail"), ["604 UNKNOWN.UNKNOWN", "ping_group_range", "cap_net_raw"]),
            (["trace", "no-such-host.invalid"], scripted("7@2"), ["602 UNKNOWN.UNKNOWN", "does not resolve"]),
            (["trace", "127.0.0.1/http"], scripted("7@2"), ["506 CMonitor.probe.crack_URL"]),
        ]
        for args, env, texts in cases:
            with self.subTest(args=args):
                result = cli(*args, env=env)
                self.assertEqual(result.returncode, 1)
                for text in texts:
                    self.assertIn(text, result.stderr)
                if args[0] == "trace":
                    self.assertEqual(result.stdout, "")


class Loopback(unittest.TestCase):
    """Ping, trace and lookups on the namespace's loopback, with the real
    ICMP service."""

    def setUp(self):
        probe = cli("ping", "127.0.0.1")
        if "604" in probe.stderr:
            self.skipTest("SKIPPED: no ICMP socket here (neither root nor a ping socket for the group)")

    def test_ping_and_trace_reach_loopback_in_one_hop(self):
        lines = table(cli("ping", "127.0.0.1", "-c", "2").stdout)
        self.assertEqual([row[0] for row in lines[1:3]], ["1", "2"])
        self.assertEqual([row[2] for row in lines[1:3]], ["2", "2"])
        self.assertEqual(lines[4][0], "Average")
        self.assertGreaterEqual(int(lines[4][1]), 0)
        trace = cli("trace", "localhost", "--resolve")
        self.assertEqual(trace.returncode, 0, trace.stderr)
        rows = table(trace.stdout)[1:]
        self.assertEqual(len(rows), 1)
        self.assertEqual((rows[0][0], rows[0][2], rows[0][3]), ("1", "localhost", "127.0.0.1"))

    def test_lookup_gives_the_address_of_a_name_and_the_name_of_an_address(self):
        self.assertEqual(cli("lookup", "localhost").stdout, "127.0.0.1\n")
        self.assertEqual(cli("lookup", "127.0.0.1").stdout, "localhost\n")
        self.assertEqual(json.loads(cli("lookup", "localhost", "--json").stdout),
                         {"query": "localhost", "kind": "address", "result": "127.0.0.1", "found": True,
                          "family": 4})
        for text, kind in [("no-such-host.invalid", "address"), ("192.0.2.1", "name")]:
            with self.subTest(text=text):
                result = cli("lookup", text)
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stdout, "Not Identified\n")
                self.assertIn("no %s found" % kind, result.stderr)
                self.assertEqual(json.loads(cli("lookup", text, "--json").stdout)["result"], None)


class Ipv6(unittest.TestCase):
    """Ping, trace, lookups and monitoring over IPv6 on the namespace's
    loopback with the real ICMP service. A hosts file of the test's private
    mount namespace names a second loopback address, fd00:203::2: loop6 has
    only it, both has it and 127.0.0.2. Pages come from a test server on
    every IPv6 address of port 80."""

    HOSTS = ("127.0.0.1 localhost\nfd00:203::2 loop6.quorvel.test\n"
             "127.0.0.2 both.quorvel.test\nfd00:203::2 both.quorvel.test\n")

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="quorvel-cli-ipv6-")
        hosts = os.path.join(cls.folder, "hosts")
        with open(hosts, "w") as f:
            f.write(cls.HOSTS)
        setup = ("sysctl -qw net.ipv6.conf.all.disable_ipv6=0 && "
                 "{ ip -6 addr show dev lo | grep -q fd00:203::2 || ip -6 addr add fd00:203::2/128 dev lo nodad; } && "
                 # The kernel finishes a new address in the background; wait for its local route.
                 "for i in $(seq 200); do ip -6 route show table local | grep -q fd00:203::2 && break; sleep 0.01; done && "
                 "mount --bind %s /etc/hosts" % hosts)
        cls.mounted = subprocess.run(["sh", "-c", setup], capture_output=True).returncode == 0
        cls.server = Server(cls.folder, 80, address="::") if cls.mounted else None

    @classmethod
    def tearDownClass(cls):
        if cls.server:
            cls.server.stop()
        if cls.mounted:
            subprocess.run(["umount", "/etc/hosts"], check=True)
        shutil.rmtree(cls.folder)

    def setUp(self):
        if not self.mounted:
            self.skipTest("SKIPPED: no IPv6 loopback or private hosts file here")
        if "604" in cli("ping", "::1").stderr:
            self.skipTest("SKIPPED: no ICMPv6 socket here (neither root nor a ping socket for the group)")

    def test_ping_and_trace_reach_ipv6_hosts_in_one_hop_with_the_address_and_family_in_json(self):
        for host in ["::1", "[fd00:203::2]", "loop6.quorvel.test"]:
            with self.subTest(host=host):
                rows = table(cli("ping", host, "-c", "2").stdout)
                self.assertEqual([row[2] for row in rows[1:3]], ["2", "2"])
        document = json.loads(cli("ping", "loop6.quorvel.test", "--json").stdout)
        self.assertEqual((document["address"], document["family"]), ("fd00:203::2", 6))
        trace = cli("trace", "loop6.quorvel.test", "--resolve")
        self.assertEqual(trace.returncode, 0, trace.stderr)
        rows = table(trace.stdout)[1:]
        self.assertEqual([(r[0], r[2], r[3]) for r in rows], [("1", "loop6.quorvel.test", "fd00:203::2")])
        hops = json.loads(cli("trace", "loop6.quorvel.test", "--json").stdout)["hops"]
        self.assertEqual([(h["address"], h["family"], h["name"]) for h in hops],
                         [("fd00:203::2", 6, "Not Resolved")])

    def test_lookups_work_both_ways_over_ipv6(self):
        self.assertEqual(cli("lookup", "loop6.quorvel.test").stdout, "fd00:203::2\n")
        self.assertEqual(cli("lookup", "fd00:203::2").stdout, "loop6.quorvel.test\n")
        self.assertEqual(cli("lookup", "[fd00:203::2]").stdout, "loop6.quorvel.test\n")
        self.assertEqual(json.loads(cli("lookup", "fd00:203::2", "--json").stdout),
                         {"query": "fd00:203::2", "kind": "name", "result": "loop6.quorvel.test", "found": True,
                          "family": 6})
        missing = cli("lookup", "2001:db8::1")
        self.assertEqual((missing.returncode, missing.stdout), (1, "Not Identified\n"))
        self.assertIn("no name found", missing.stderr)

    def test_a_host_with_both_families_goes_over_ipv4_unless_6_is_given(self):
        cases = [([], "both.quorvel.test", 0, "127.0.0.2", 4), (["-4"], "both.quorvel.test", 0, "127.0.0.2", 4),
                 (["-6"], "both.quorvel.test", 0, "fd00:203::2", 6), (["-4"], "loop6.quorvel.test", 1, None, None),
                 (["-6"], "localhost", 1, None, None)]
        for flags, host, status, address, family in cases:
            with self.subTest(flags=flags, host=host):
                ping = cli("ping", *flags, host, "--json")
                self.assertEqual(ping.returncode, status, ping.stderr)
                document = json.loads(ping.stdout)
                self.assertEqual((document["address"], document["family"]), (address, family))
                lookup = cli("lookup", *flags, host)
                self.assertEqual(lookup.stdout, (address or "Not Identified") + "\n")
        self.assertEqual(cli("trace", "-4", "-6", "::1").returncode, 2)

    def test_monitor_measures_ipv6_pages_with_their_ping_step(self):
        path = os.path.join(self.folder, "ipv6.qvl")
        sites = ["http://[::1]/?size=2000", "http://loop6.quorvel.test/?size=100", "http://both.quorvel.test/?size=10"]
        result = cli("monitor", "--rounds", "1", "--data", path, *sites)
        self.assertEqual(result.returncode, 0, result.stderr)
        for site in sites[:2]:
            with self.subTest(site=site):
                record = show_json(path, site)["records"][-1]
                self.assertEqual(record["hops"], 0)
                self.assertGreaterEqual(record["ping_ms"], 0)
                self.assertIsNotNone(record["elapsed_ms"])
        # Over IPv4 nothing listens on 127.0.0.2; -6 reaches the IPv6 server.
        self.assertIsNone(show_json(path, sites[2])["records"][-1]["elapsed_ms"])
        result = cli("monitor", "-6", "--rounds", "1", "--data", path, sites[2])
        self.assertEqual(result.returncode, 0, result.stderr)
        record = show_json(path, sites[2])["records"][-1]
        self.assertGreaterEqual(record["ping_ms"], 0)
        self.assertIsNotNone(record["elapsed_ms"])
        # The second series probed every site of the file; only it reached both over IPv6.
        self.assertEqual(sorted(self.server.targets()), sorted(["/?size=2000", "/?size=100"] * 2 + ["/?size=10"]))


class DataFiles(unittest.TestCase):
    """monitor --simulated, show and export on data files."""

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="quorvel-cli-test-")
        cls.series_file = os.path.join(cls.folder, "series.qvl")
        cls.series = cli("monitor", "--simulated", "--rounds", "2", "--data", cls.series_file,
                         "http://one.invalid/", "two.invalid/page")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder)

    def path(self, name):
        return os.path.join(self.folder, name)

    def write(self, name, content):
        with open(self.path(name), "wb") as f:
            f.write(content)
        return self.path(name)

    def test_a_simulated_series_over_two_sites_gives_a_file_that_show_and_export_read_back(self):
        self.assertEqual(self.series.returncode, 0, self.series.stderr)
        self.assertEqual(re.findall(r"Test (\d)/2 done: 2 sites probed, 0 failed", self.series.stderr), ["1", "2"])
        self.assertIn("4 records measured", self.series.stderr)

        listing = table(cli("show", self.series_file).stdout)
        self.assertEqual(listing[0], ["Records", "Site"])
        self.assertEqual(sorted(listing[1:]), [["2", "http://one.invalid/"], ["2", "two.invalid/page"]])
        self.assertEqual(show_json(self.series_file)["sites"],
                         [{"site": row[1], "records": 2} for row in listing[1:]])

        rows = table(cli("show", self.series_file, "two.invalid/page").stdout)
        self.assertEqual(rows[0], ["", "Ping", "Find Site", "Connect", "Rate (bytes/sec)", "Elasped Time"])
        records = show_json(self.series_file, "two.invalid/page")["records"]
        self.assertEqual(len(rows) - 1, len(records))
        self.assertEqual(len(records), 2)
        for row, record in zip(rows[1:], records):
            self.assertEqual(row, [record["time"], str(record["ping_ms"]), str(record["find_site_ms"]),
                                   str(record["connect_ms"]), str(record["rate_bytes_per_s"]),
                                   "%g" % (record["elapsed_ms"] / 1000)])

        out = self.path("series.txt")
        self.assertEqual(cli("export", self.series_file, out).returncode, 0)
        with open(out, "rb") as f:
            text = f.read().decode()
        self.assertTrue(text.endswith("\r\n\r\n"))
        self.assertNotIn("\n", text.replace("\r\n", ""))
        for site in ("http://one.invalid/", "two.invalid/page"):
            self.assertIn(site + "\r\n\r\n\tPing\tFind Site\tConnect\tRate\tElasped Time\r\n", text)
        self.assertEqual(len(re.findall(r"^\w{3} \w{3} \d\d \d\d:\d\d:\d\d \d{4}\t", text, re.M)), 4)

    def test_show_writes_NA_for_failed_measurements_and_elapsed_in_seconds(self):
        when = (1980, 1, 2, 2, 3, 55)
        elapsed = [(1500, "1.5"), (0, "0"), (1234, "1.234"), (2000, "2"), (1, "0.001"), (100000, "100"),
                   (0xFFFFFFFF, "NA")]
        records = [(when, 3, 12, 4, 9, 2048, ms) for ms, _ in elapsed] + [(when, -1, -1, -1, 5, -1, 0xFFFFFFFF)]
        path = self.write("fixture.qvl", data_file_bytes([("http://fixture/", records), ("empty", [])]))
        rows = table(cli("show", path, "http://fixture/").stdout)[1:]
        self.assertEqual([row[5] for row in rows[:len(elapsed)]], [text for _, text in elapsed])
        self.assertEqual(rows[0], ["Wed Jan 02 02:03:55 1980", "12", "4", "9", "2048", "1.5"])
        self.assertEqual(rows[-1], ["Wed Jan 02 02:03:55 1980", "NA", "NA", "5", "NA", "NA"])
        last = show_json(path, "http://fixture/")["records"][-1]
        self.assertEqual(last, {"time": "Wed Jan 02 02:03:55 1980", "hops": None, "ping_ms": None,
                                "find_site_ms": None, "connect_ms": 5, "rate_bytes_per_s": None,
                                "elapsed_ms": None})
        self.assertEqual(table(cli("show", path).stdout)[1:], [["8", "http://fixture/"], ["0", "empty"]])
        self.assertEqual(table(cli("show", path, "empty").stdout), [["", "Ping", "Find Site", "Connect",
                                                                     "Rate (bytes/sec)", "Elasped Time"]])

    def test_hostile_site_addresses_reach_no_terminal_unescaped_and_always_make_valid_json(self):
        when = (2020, 1, 2, 3, 4, 5)
        # (address in the file, as shown in tables, as JSON gives it)
        sites = [(b"http://bad/\xff\xc3(", "http://bad/%FF%C3(", "http://bad/%FF%C3("),
                 (b'http://q/"\\\nx', "http://q/\"\\%0Ax", 'http://q/"\\\nx'),
                 (b"http://esc/\x1b]0;owned\x07\x1b[2J\xc2\x9b", "http://esc/%1B]0;owned%07%1B[2J%C2%9B",
                  "http://esc/\x1b]0;owned\x07\x1b[2J\u009b")]
        path = self.write("hostile.qvl", data_file_bytes([(raw, [(when, 1, 2, 3, 4, 5, 6)]) for raw, _, _ in sites]))
        listing = cli("show", path)
        self.assertEqual(listing.returncode, 0, listing.stderr)
        self.assertFalse(re.search(r"[\x00-\x09\x0b-\x1f\x7f-\x9f]", listing.stdout), repr(listing.stdout))
        self.assertEqual(sorted(row[1] for row in table(listing.stdout)[1:]), sorted(shown for _, shown, _ in sites))
        self.assertEqual(sorted(s["site"] for s in show_json(path)["sites"]), sorted(j for _, _, j in sites))
        for raw, shown, as_json in sites:
            with self.subTest(site=shown):
                one = subprocess.run([ARGS.cli, "show", path, raw, "--json"], env=BASE_ENV, capture_output=True)
                self.assertEqual(one.returncode, 0, one.stderr)
                self.assertEqual(json.loads(one.stdout)["site"], as_json)
                rows = subprocess.run([ARGS.cli, "show", path, raw], env=BASE_ENV, capture_output=True)
                self.assertEqual(table(rows.stdout.decode())[1], ["Thu Jan 02 03:04:05 2020", "2", "3", "4", "5",
                                                                  "0.006"])
        # Messages name the site escaped too, whether or not the engine takes the address.
        for args in (["show", path, b"http://none/\x1b[2J"],
                     ["monitor", "--simulated", "--rounds", "1", b"http://new/\x1b[2J\x07"]):
            with self.subTest(args=args):
                run = subprocess.run([ARGS.cli, *args], env=BASE_ENV, capture_output=True)
                self.assertNotIn(b"\x1b", run.stdout + run.stderr)
                self.assertNotIn(b"\x07", run.stdout + run.stderr)
                self.assertIn(b"%1B[2J", run.stdout + run.stderr)
        # The tab-delimited export keeps every address byte for byte.
        out = self.path("hostile.txt")
        self.assertEqual(cli("export", path, out).returncode, 0)
        with open(out, "rb") as f:
            exported = f.read()
        for raw, _, _ in sites:
            self.assertIn(raw + b"\r\n", exported)

    def test_files_that_cannot_be_read_or_written_give_status_1_and_say_why(self):
        damaged = self.write("damaged.qvl", b"vantor ping metrics file ver 1.1\0")
        short = self.write("short.qvl", b"vantor ping")
        # (args, code and texts expected on standard error)
        cases = [
            (["show", self.path("missing.qvl")], "111 dll_load_file.CreateFile", "missing"),
            (["show", damaged], "102 dll_load_file.signature mismatch", "damaged"),
            (["show", short], "102 dll_load_file.signature length", "damaged"),
            (["show", self.series_file, "http://three.invalid/"], "502 UNKNOWN.UNKNOWN", "unknown site"),
            (["export", self.series_file, self.path("no/such/folder.txt")],
             "102 dll_save_tab_delimited_file.save", "could not be written"),
            (["monitor", "--simulated", "--data", self.path("no/such/folder.qvl"), "x"],
             "cannot save", "111 dll_save_file.CreateFile: the file cannot be created"),
        ]
        for args, code, why in cases:
            with self.subTest(args=args):
                result = cli(*args)
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stdout, "")
                self.assertIn(code, result.stderr)
                self.assertIn(why, result.stderr)

    def test_monitor_leaves_a_file_it_cannot_load_as_it_is_and_ends_with_3_as_for_a_site_it_cannot_use(self):
        for content in (b"vantor ping metrics file ver 1.1\0" + b"\1" * 100, b"not a data file"):
            with self.subTest(content=content[:12]):
                path = self.write("unreadable.qvl", content)
                result = cli("monitor", "--simulated", "--rounds", "1", "--data", path, "http://new.invalid/")
                self.assertEqual(result.returncode, 3)
                self.assertIn("left as it is", result.stderr)
                with open(path, "rb") as f:
                    self.assertEqual(f.read(), content)
        too_long = "http://x.invalid/" + "a" * 1100
        result = cli("monitor", "--simulated", "--rounds", "1", "--data", self.path("refused.qvl"), too_long)
        self.assertEqual(result.returncode, 3)
        self.assertIn("cannot monitor %s: 506" % too_long, result.stderr)
        self.assertFalse(os.path.exists(self.path("refused.qvl")))

    def test_keep_drops_exactly_the_records_older_than_the_days_before_each_save(self):
        now = int(time.time())
        ages = [3 * 86400, 86400 + 120, 86400 - 120, 60]  # seconds before now
        def utc(age):
            return time.gmtime(now - age)[:6]
        path = self.write("keep.qvl", data_file_bytes([
            ("http://old.invalid/", [(utc(age), i, 2, 3, 4, 5, 6) for i, age in enumerate(ages)]),
            ("http://gone.invalid/", [(utc(ages[0]), 9, 2, 3, 4, 5, 6)])]))
        result = cli("monitor", "--simulated", "--rounds", "1", "--keep", "1", "--data", path)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("holds 4 records of 2 sites", result.stderr)
        kept = show_json(path, "http://old.invalid/")["records"]
        self.assertEqual([r["hops"] for r in kept[:2]], [2, 3])
        self.assertEqual(len(kept), 3)  # and the round's new record
        self.assertEqual(len(show_json(path, "http://gone.invalid/")["records"]), 1)
        self.assertEqual(cli("monitor", "--keep", "-1", "x").returncode, 2)

    def test_monitor_adds_to_a_file_and_keeps_its_records(self):
        when = (2001, 5, 6, 7, 8, 9)
        path = self.write("kept.qvl", data_file_bytes([("http://old.invalid/", [(when, 1, 2, 3, 4, 5, 6)])]))
        os.chmod(path, 0o640)
        result = cli("monitor", "--simulated", "--rounds", "1", "--data", path, "http://old.invalid/",
                     "http://new.invalid/")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(sorted((s["site"], s["records"]) for s in show_json(path)["sites"]),
                         [("http://new.invalid/", 1), ("http://old.invalid/", 2)])
        self.assertEqual(show_json(path, "http://old.invalid/")["records"][0]["time"], "Sun May 06 07:08:09 2001")
        self.assertEqual(os.stat(path).st_mode & 0o777, 0o640)
        self.assertFalse(saves_left(self.folder, path))

    def test_a_save_killed_midway_leaves_the_whole_former_file_and_the_next_run_clears_what_it_began(self):
        record = struct.pack("<9i", 100, 0, 1, 0, 0, 0, 0, 0, 0) + struct.pack("<5iI", 1, 2, 3, 4, 5, 6)
        count = 100000
        content = bytearray(SIGNATURE)
        for site in (b"http://a.invalid/", b"http://b.invalid/", b"http://c.invalid/"):
            content += struct.pack("<I", len(site) + 1) + site + b"\0" + struct.pack("<i", count) + record * count
        path = self.write("killed.qvl", bytes(content))
        process = subprocess.Popen([ARGS.cli, "monitor", "--simulated", "--rounds", "0", "--data", path],
                                   env=BASE_ENV, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 60
        while not saves_left(self.folder, path) and time.monotonic() < deadline:
            time.sleep(0.001)
        process.kill()
        process.wait()
        self.assertTrue(saves_left(self.folder, path), "the save was caught under way")
        records = {s["site"]: s["records"] for s in show_json(path)["sites"]}
        self.assertGreaterEqual(min(records.values()), count)
        result = cli("monitor", "--simulated", "--rounds", "1", "--data", path)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(saves_left(self.folder, path), [])
        self.assertEqual({s["site"]: s["records"] for s in show_json(path)["sites"]},
                         {site: n + 1 for site, n in records.items()})

    def test_monitor_without_a_data_file_writes_the_tables_and_without_sites_is_a_usage_error(self):
        result = cli("monitor", "--simulated", "--rounds", "1", "http://a.invalid/")
        self.assertEqual(result.returncode, 0, result.stderr)
        lines = result.stdout.splitlines()
        self.assertEqual(lines[0], "http://a.invalid/")
        self.assertEqual(len(lines), 3)
        self.assertEqual(cells(lines[1])[1:], ["Ping", "Find Site", "Connect", "Rate (bytes/sec)", "Elasped Time"])
        empty = cli("monitor", "--simulated", "--data", self.write("none.qvl", SIGNATURE))
        self.assertEqual(empty.returncode, 2)
        self.assertIn("no site to monitor", empty.stderr)

    def test_export_refuses_to_overwrite_the_data_file_itself(self):
        with open(self.series_file, "rb") as f:
            before = f.read()
        link = self.path("link.qvl")
        if not os.path.exists(link):
            os.symlink(self.series_file, link)
        for out in (self.series_file, link):
            with self.subTest(out=out):
                result = cli("export", self.series_file, out)
                self.assertEqual(result.returncode, 2)
                with open(self.series_file, "rb") as f:
                    self.assertEqual(f.read(), before)

    def test_a_terminal_gets_one_live_status_line(self):
        import pty
        controller, terminal = pty.openpty()
        process = subprocess.Popen([ARGS.cli, "monitor", "--simulated", "--rounds", "1", "http://a.invalid/"],
                                   env=BASE_ENV, stdout=subprocess.DEVNULL, stderr=terminal)
        os.close(terminal)
        said = b""
        while True:
            try:
                piece = os.read(controller, 4096)
            except OSError:  # the program has gone
                break
            if not piece:
                break
            said += piece
        os.close(controller)
        self.assertEqual(process.wait(timeout=60), 0)
        text = said.decode()
        self.assertIn("\r\x1b[KTest 1/1", text)
        self.assertIn("Test 1/1 Busy  Pinging site simulated-site.invalid", text)
        self.assertIn("Test 2/1 Waiting", text)
        self.assertNotIn("done:", text)  # the round lines are for logs


class Server:
    """http_test_server.py running on `address`:`port` (IPv6 alone for an
    IPv6 address), HTTPS when given a certificate and its key."""

    def __init__(self, folder, port, certificate=None, key=None, address="127.0.0.1"):
        self.log = os.path.join(folder, "server-%s-%d.log" % (address.replace(":", "_"), port))
        command = [sys.executable, ARGS.http_server, "--address", address, "--port", str(port),
                   "--log", self.log]
        if certificate:
            command += ["--tls-cert", certificate, "--tls-key", key]
        self.process = subprocess.Popen(command, stdout=subprocess.PIPE, text=True)
        ready, _, _ = select.select([self.process.stdout], [], [], 20)
        if not ready or self.process.stdout.readline().strip() != "ready":
            self.stop()
            raise RuntimeError("the test server on port %d did not start" % port)

    def targets(self):
        with open(self.log) as f:
            return [line.split(" ", 2)[2].strip() for line in f if line.startswith("REQUEST ")]

    def stop(self):
        self.process.terminate()
        self.process.wait()


def make_certificates(folder):
    """A certificate authority and a certificate it signed for the name
    localhost alone; returns (authority, certificate, key)."""
    def path(name):
        return os.path.join(folder, name)

    def openssl(*args):
        subprocess.run(["openssl", *args], check=True, capture_output=True)

    key = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    openssl("req", "-x509", *key, "-keyout", path("ca.key"), "-out", path("ca.pem"), "-days", "2",
            "-subj", "/CN=Quorvel test authority")
    openssl("req", *key, "-keyout", path("server.key"), "-out", path("server.csr"), "-subj", "/CN=localhost")
    with open(path("names.ext"), "w") as f:
        f.write("subjectAltName=DNS:localhost\n")
    openssl("x509", "-req", "-in", path("server.csr"), "-CA", path("ca.pem"), "-CAkey", path("ca.key"),
            "-CAcreateserial", "-out", path("server.pem"), "-days", "2", "-extfile", path("names.ext"))
    return path("ca.pem"), path("server.pem"), path("server.key")


class RealSeries(unittest.TestCase):
    """monitor with real page probes against the test servers; pings meet
    the scripted network, so no ICMP privilege is needed."""

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="quorvel-cli-series-")
        cls.authority, certificate, key = make_certificates(cls.folder)
        cls.http = Server(cls.folder, 80)
        cls.https = Server(cls.folder, 8443, certificate, key)

    @classmethod
    def tearDownClass(cls):
        cls.http.stop()
        cls.https.stop()
        shutil.rmtree(cls.folder)

    def monitor(self, name, sites, env=None):
        path = os.path.join(self.folder, name)
        result = cli("monitor", "--rounds", "1", "--data", path, *sites, env=dict(scripted("3@2"), **(env or {})))
        self.assertEqual(result.returncode, 0, result.stderr)
        return {site: show_json(path, site)["records"][-1] for site in sites}

    def assertMeasured(self, record):
        self.assertEqual(record["ping_ms"], 3)
        for field in ("find_site_ms", "connect_ms", "rate_bytes_per_s", "elapsed_ms"):
            self.assertIsNotNone(record[field], field)

    def assertFailed(self, record):
        self.assertEqual([record[f] for f in ("hops", "ping_ms", "find_site_ms", "connect_ms",
                                              "rate_bytes_per_s", "elapsed_ms")], [None] * 6)

    def test_a_round_measures_each_page_and_fails_a_page_that_is_not_2xx(self):
        # The answers wait 20 ms, so that time passes and the rate is measured.
        records = self.monitor("pages.qvl", ["http://127.0.0.1/?size=5000&delay=20", "localhost/?size=10&delay=20",
                                             "http://127.0.0.1/?status=404"])
        self.assertMeasured(records["http://127.0.0.1/?size=5000&delay=20"])
        self.assertMeasured(records["localhost/?size=10&delay=20"])
        self.assertFailed(records["http://127.0.0.1/?status=404"])

    def test_a_redirect_to_https_is_measured_when_the_certificate_verifies(self):
        def redirect(host):
            return ("http://127.0.0.1/?status=302&location=https://%s:8443/%%3Fsize%%3D3000%%26delay%%3D20"
                    "%%26via%%3D%s" % (host, host))
        trusted = {"SSL_CERT_FILE": self.authority}
        records = self.monitor("https.qvl", [redirect("localhost"), redirect("127.0.0.1"),
                                             "https://localhost:8443/?size=1"], trusted)
        self.assertMeasured(records[redirect("localhost")])
        self.assertIn("/?size=3000&delay=20&via=localhost", self.https.targets())
        # The certificate names localhost, not 127.0.0.1.
        self.assertFailed(records[redirect("127.0.0.1")])
        # An address that is itself https is not probed.
        self.assertFailed(records["https://localhost:8443/?size=1"])
        self.assertNotIn("/?size=1", self.https.targets())
        # Without the test's authority the certificate does not verify.
        self.assertFailed(self.monitor("untrusted.qvl", [redirect("localhost")])[redirect("localhost")])

    def test_a_signal_halts_the_series_and_every_record_measured_is_saved(self):
        sites = ["http://127.0.0.1/?delay=300&size=100", "http://localhost/?size=10"]
        for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            with self.subTest(signal=number.name):
                path = os.path.join(self.folder, "halted-%s.qvl" % number.name)
                process = subprocess.Popen([ARGS.cli, "monitor", "--rounds", "1000", "--data", path, *sites],
                                           env=dict(BASE_ENV, **scripted("3@2")), stderr=subprocess.PIPE,
                                           text=True)
                lines = []
                deadline = time.monotonic() + 120
                while sum("done:" in line for line in lines) < 2 and time.monotonic() < deadline:
                    ready, _, _ = select.select([process.stderr], [], [], 5)
                    if ready:
                        lines.append(process.stderr.readline())
                self.assertEqual(sum("done:" in line for line in lines), 2, lines)
                # Saved after each round, before its line was written.
                self.assertTrue(all(s["records"] >= 2 for s in show_json(path)["sites"]))
                time.sleep(0.5)  # into the next round
                process.send_signal(number)
                _, rest = process.communicate(timeout=60)
                self.assertEqual(process.returncode, 130, rest)
                self.assertIn("halting the series", rest)
                measured = int(re.search(r"halted: (\d+) records measured", rest).group(1))
                saved = show_json(path)["sites"]
                self.assertGreaterEqual(measured, 4)
                self.assertEqual(sum(s["records"] for s in saved), measured)
                self.assertFalse(saves_left(self.folder, path))


def run_tests(module, *options):
    """Runs the tests of `module` with its ARGS set from the required
    `options`, inside the private network namespace of scripts/netns-run;
    the exit status (77, a skip, outside it)."""
    parser = argparse.ArgumentParser()
    for option in options:
        parser.add_argument(option, required=True)
    module.ARGS, rest = parser.parse_known_args()
    if not in_private_network_namespace():
        print("SKIPPED: needs the private network namespace of scripts/netns-run (run it through ctest)")
        return SKIPPED
    result = unittest.main(module=module, argv=[sys.argv[0], "-v", *rest], exit=False).result
    return 0 if result.wasSuccessful() else 1


def main():
    return run_tests(sys.modules[__name__], "--cli", "--scripted-icmp", "--http-server")


if __name__ == "__main__":
    sys.exit(main())
