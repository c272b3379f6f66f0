#!/usr/bin/env python3
"""Tests of `quorvel-cli monitor --listen`, the Prometheus exporter, run as a
process: a real Prometheus server scrapes it, promtool checks its text, and
its values are compared with the data file the same series saves.

Runs inside the private network namespace of scripts/netns-run (ctest starts
it that way): everything listens on loopback only.

  exporter_test.py --cli BIN --prometheus BIN --promtool BIN
"""

import argparse
import calendar
import http.server
import json
import os
import queue
import re
import resource
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.error
import urllib.parse
import urllib.request

from quorvel_cli_test import data_file_bytes, in_private_network_namespace

ARGS = None
SKIPPED = 77
ENV = {k: v for k, v in os.environ.items() if k.lower() not in ("http_proxy", "https_proxy", "all_proxy")}
ENV["TZ"] = "UTC"
DEADLINE = 90  # seconds any one wait may take


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def http_get(url, method="GET"):
    """(status, body) of a request to a loopback server."""
    request = urllib.request.Request(url, method=method, data=b"x" if method == "POST" else None)
    opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
    try:
        with opener.open(request, timeout=10) as response:
            return response.status, response.read().decode()
    except urllib.error.HTTPError as error:
        return error.code, error.read().decode()


def show_json(path, site=None):
    result = subprocess.run([ARGS.cli, "show", path, *([site] if site else []), "--json"], env=ENV,
                            capture_output=True, text=True, timeout=60)
    assert result.returncode == 0, result.stderr
    return json.loads(result.stdout)


def utc_seconds(time_text):
    return calendar.timegm(time.strptime(time_text, "%a %b %d %H:%M:%S %Y"))


LABEL = re.compile(r'(\w+)="((?:[^"\\]|\\.)*)"')


def unescape(value):
    return re.sub(r"\\(.)", lambda m: "\n" if m.group(1) == "n" else m.group(1), value)


def parse_exposition(text):
    """{(name, ((label, value), ...)): value} of the samples of a text."""
    samples = {}
    for line in text.splitlines():
        if not line or line.startswith("#"):
            continue
        match = re.fullmatch(r"(\w+)(?:\{(.*)\})? (\S+)", line)
        assert match, "not a sample line: " + line
        labels = tuple(sorted((k, unescape(v)) for k, v in LABEL.findall(match.group(2) or "")))
        samples[(match.group(1), labels)] = float(match.group(3))
    return samples


def stall(host, port, sources, each, stop):
    """`each` connections from every source address that begin a request for
    /metrics and then send a header line every 2 s until `stop`, never ending
    it; the connections and the thread that keeps them busy."""
    connections = []
    for source in sources:
        for _ in range(each):
            connection = socket.socket()
            connection.bind((source, 0))
            connection.settimeout(10)
            connection.connect((host, port))
            connection.sendall(b"GET /metrics HTTP/1.1\r\nHost: x\r\n")
            connections.append(connection)

    def drip():
        while not stop.wait(2):
            for connection in connections:
                try:
                    connection.sendall(b"X-Drip: 1\r\n")
                except OSError:
                    pass
    dripper = threading.Thread(target=drip, daemon=True)
    dripper.start()
    return connections, dripper


class Monitor:
    """quorvel-cli monitor --listen 127.0.0.1:0, its standard error read
    line by line."""

    def __init__(self, *args, descriptors=None):
        """`descriptors`: the process's descriptor limit, when not the test's own."""
        def limit():
            if descriptors:
                resource.setrlimit(resource.RLIMIT_NOFILE, (descriptors, descriptors))
        self.process = subprocess.Popen([ARGS.cli, "monitor", "--listen", "127.0.0.1:0", *args], env=ENV,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                                        preexec_fn=limit)
        self.lines = queue.Queue()
        self.seen = []
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        self.url = self.wait_for(r"serving metrics on (\S+)").group(1)

    def _read(self):
        for line in self.process.stderr:
            self.lines.put(line)
        self.lines.put(None)

    def wait_for(self, pattern):
        end = time.monotonic() + DEADLINE
        while time.monotonic() < end:
            try:
                line = self.lines.get(timeout=max(0.1, end - time.monotonic()))
            except queue.Empty:
                break
            if line is None:
                break
            self.seen.append(line)
            match = re.search(pattern, line)
            if match:
                return match
        raise AssertionError("monitor never wrote /%s/; it wrote:\n%s" % (pattern, "".join(self.seen)))

    def stop(self):
        """SIGTERM; the exit status."""
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
        try:
            return self.process.wait(timeout=DEADLINE)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            raise
        finally:
            self.reader.join(timeout=DEADLINE)
            self.process.stderr.close()


class Prometheus:
    """A Prometheus server on loopback scraping one target every second."""

    def __init__(self, folder, target):
        self.port = free_port()
        config = os.path.join(folder, "prometheus.yml")
        with open(config, "w") as f:
            f.write("global:\n  scrape_interval: 1s\n  scrape_timeout: 1s\n"
                    "scrape_configs:\n  - job_name: quorvel\n    static_configs:\n"
                    "      - targets: ['%s']\n" % target)
        self.log = open(os.path.join(folder, "prometheus.log"), "w")
        self.process = subprocess.Popen(
            [ARGS.prometheus, "--config.file=" + config, "--storage.tsdb.path=" + os.path.join(folder, "tsdb"),
             "--web.listen-address=127.0.0.1:%d" % self.port], stdout=self.log, stderr=subprocess.STDOUT)
        self.wait_until(lambda: http_get(self.api("/-/ready"))[0] == 200, "Prometheus to be ready")

    def api(self, path):
        return "http://127.0.0.1:%d%s" % (self.port, path)

    def wait_until(self, ready, what):
        end = time.monotonic() + DEADLINE
        while time.monotonic() < end:
            if self.process.poll() is not None:
                raise AssertionError("Prometheus ended with %d" % self.process.returncode)
            try:
                if ready():
                    return
            except OSError:
                pass
            time.sleep(0.2)
        raise AssertionError("gave up waiting for " + what)

    def query(self, expression):
        """{site label (or None): value} of an instant query."""
        status, body = http_get(self.api("/api/v1/query?query=" + urllib.parse.quote(expression)))
        assert status == 200, body
        answer = json.loads(body)
        assert answer["status"] == "success", body
        return {r["metric"].get("site"): float(r["value"][1]) for r in answer["data"]["result"]}

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.log.close()


class ExporterTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="quorvel-exporter-")
        self.addCleanup(shutil.rmtree, self.folder, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.folder, name)

    def start_monitor(self, *args, **options):
        monitor = Monitor(*args, **options)
        self.addCleanup(monitor.stop)
        return monitor

    def test_prometheus_scrapes_both_sites_with_the_values_the_data_file_holds(self):
        sites = ["http://one.invalid/", "http://two.invalid/page"]
        data = self.path("series.qvl")
        # Rounds 0 with a wait of a minute: one round at once, then the
        # values stand still while Prometheus is asked about them.
        monitor = self.start_monitor("--simulated", "--rounds", "0", "--wait", "1", "--data", data, *sites)
        target = urllib.parse.urlsplit(monitor.url)
        # Scrapers that stall halfway through their request hold connections
        # for the whole series; neither the probes nor Prometheus may wait on them.
        stalled = []
        for _ in range(20):
            connection = socket.create_connection((target.hostname, target.port))
            connection.sendall(b"GET /metrics HTTP/1.1\r\nHost: ")
            stalled.append(connection)
            self.addCleanup(connection.close)
        prometheus = Prometheus(self.folder, target.netloc)
        self.addCleanup(prometheus.stop)
        monitor.wait_for(r"Test 1 done: 2 sites probed")
        prometheus.wait_until(lambda: prometheus.query("quorvel_rounds_total") == {None: 1},
                              "a scrape after the first round")

        self.assertEqual(prometheus.query('up{job="quorvel"}'), {None: 1})
        self.assertEqual(prometheus.query("quorvel_up"), {None: 1})
        self.assertEqual(prometheus.query("quorvel_rounds_planned"), {None: 0})
        self.assertEqual(prometheus.query("quorvel_build_info"), {None: 1})
        expected = {}
        for site in sites:
            records = show_json(data, site)["records"]
            self.assertEqual(len(records), 1, site)
            last = records[-1]
            expected[site] = {
                "quorvel_site_probes_total": len(records),
                "quorvel_site_failed_probes_total": 0,
                "quorvel_site_hops": last["hops"],
                "quorvel_site_ping_seconds": last["ping_ms"] / 1000,
                "quorvel_site_find_site_seconds": last["find_site_ms"] / 1000,
                "quorvel_site_connect_seconds": last["connect_ms"] / 1000,
                "quorvel_site_rate_bytes_per_second": last["rate_bytes_per_s"],
                "quorvel_site_elapsed_seconds": last["elapsed_ms"] / 1000,
                "quorvel_site_last_probe_timestamp_seconds": utc_seconds(last["time"]),
            }
        for metric in expected[sites[0]]:
            self.assertEqual(prometheus.query(metric), {site: expected[site][metric] for site in sites}, metric)

        self.assertEqual(monitor.stop(), 130)
        self.assertEqual([s["records"] for s in show_json(data)["sites"]], [1, 1])

    def test_prometheus_takes_every_site_address_whatever_bytes_it_holds(self):
        when = (2001, 5, 6, 7, 8, 9)
        # (address in the file, the label Prometheus reads back)
        sites = [(b"http://bad.invalid/\xff\xc3(", "http://bad.invalid/%FF%C3("),
                 (b'http://q.invalid/"\\\nx', 'http://q.invalid/"\\\nx'),
                 (b"http://ok.invalid/", "http://ok.invalid/")]
        data = self.path("hostile.qvl")
        with open(data, "wb") as f:
            f.write(data_file_bytes([(raw, [(when, 3, 12, 4, 9, 2048, 1500)]) for raw, _ in sites]))
        monitor = self.start_monitor("--simulated", "--rounds", "0", "--wait", "1", "--data", data)
        prometheus = Prometheus(self.folder, urllib.parse.urlsplit(monitor.url).netloc)
        self.addCleanup(prometheus.stop)
        monitor.wait_for(r"Test 1 done: 3 sites probed")
        prometheus.wait_until(lambda: prometheus.query("quorvel_rounds_total") == {None: 1},
                              "a scrape after the first round")
        self.assertEqual(prometheus.query('up{job="quorvel"}'), {None: 1})
        self.assertEqual(prometheus.query("quorvel_site_probes_total"), {label: 2 for _, label in sites})
        self.assertEqual(monitor.stop(), 130)

    def test_failed_probes_grow_the_counters_and_leave_the_last_good_values(self):
        # Nothing listens on loopback port 1, so every real probe fails.
        quoted = 'http://127.0.0.1:1/a"b\\c'
        never = "http://127.0.0.1:1/never"
        when = (2001, 5, 6, 7, 8, 9)
        data = self.path("history.qvl")
        with open(data, "wb") as f:
            f.write(data_file_bytes([(quoted, [(when, 3, 12, 4, 9, 2048, 1500), (when, 3, -1, 4, 9, 2048, 1600)])]))
        monitor = self.start_monitor("--rounds", "0", "--wait", "1", "--data", data, never)
        monitor.wait_for(r"Test 1 done: 2 sites probed, 2 failed")
        status, text = http_get(monitor.url)
        self.assertEqual(status, 200)

        checked = subprocess.run([ARGS.promtool, "check", "metrics"], input=text, capture_output=True, text=True,
                                 timeout=60)
        self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr + text)
        self.assertEqual(checked.stdout + checked.stderr, "")

        samples = parse_exposition(text)

        def value(name, site, **labels):
            return samples.get((name, tuple(sorted(dict(labels, site=site).items()))))

        failed_time = {site: utc_seconds(show_json(data, site)["records"][-1]["time"]) for site in (quoted, never)}
        expected = [
            # site, probes, failed probes, failures by measurement, gauges
            (quoted, 3, 1, {"hops": 1, "ping": 2, "find_site": 1, "connect": 1, "rate": 1, "elapsed": 1},
             {"hops": 3, "ping_seconds": 0.012, "find_site_seconds": 0.004, "connect_seconds": 0.009,
              "rate_bytes_per_second": 2048, "elapsed_seconds": 1.6}),
            (never, 1, 1, {m: 1 for m in ("hops", "ping", "find_site", "connect", "rate", "elapsed")},
             {g: None for g in ("hops", "ping_seconds", "find_site_seconds", "connect_seconds",
                                "rate_bytes_per_second", "elapsed_seconds")}),
        ]
        for site, probes, failed, failures, gauges in expected:
            self.assertEqual(value("quorvel_site_probes_total", site), probes, site)
            self.assertEqual(value("quorvel_site_failed_probes_total", site), failed, site)
            for measurement, count in failures.items():
                self.assertEqual(value("quorvel_site_measurement_failures_total", site, measurement=measurement),
                                 count, (site, measurement))
            for gauge, expected_value in gauges.items():
                self.assertEqual(value("quorvel_site_" + gauge, site), expected_value, (site, gauge))
            self.assertEqual(value("quorvel_site_last_probe_timestamp_seconds", site), failed_time[site], site)
        self.assertNotIn("-1", text)

        for url, method, expected_status in [(monitor.url, "HEAD", 200), (monitor.url, "POST", 405),
                                             (monitor.url.replace("/metrics", "/other"), "GET", 404)]:
            self.assertEqual(http_get(url, method)[0], expected_status, (url, method))
        self.assertEqual(monitor.stop(), 130)

    def test_thousands_of_stalled_scrapers_leave_probes_saves_and_a_normal_scrape_working(self):
        # A page on loopback for real probes.
        class Page(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                self.send_response(200)
                self.send_header("Content-Length", "2")
                self.end_headers()
                self.wfile.write(b"ok")

            def log_message(self, *args):
                pass
        # The engine probes port 80; the namespace is the test's own.
        page = http.server.ThreadingHTTPServer(("127.0.0.1", 80), Page)
        threading.Thread(target=page.serve_forever, daemon=True).start()
        self.addCleanup(page.server_close)
        self.addCleanup(page.shutdown)
        site = "http://127.0.0.1/"
        data = self.path("stalled.qvl")
        # The descriptor limit most services run with.
        monitor = self.start_monitor("--rounds", "0", "--data", data, site, descriptors=1024)
        target = urllib.parse.urlsplit(monitor.url)
        soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        if hard < 4500:
            self.skipTest("the test needs 4,500 descriptors of its own; the limit is %d" % hard)
        resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
        self.addCleanup(resource.setrlimit, resource.RLIMIT_NOFILE, (soft, hard))

        def round_number():
            return int(monitor.wait_for(r"Test (\d+) done: 1 site probed, 0 failed").group(1))

        def still_open(connections):
            """Connections the server has not closed."""
            alive = []
            for connection in connections:
                poller = select.poll()
                poller.register(connection, select.POLLIN)
                try:
                    if not poller.poll(0) or connection.recv(1, socket.MSG_PEEK):
                        alive.append(connection)
                except OSError:
                    pass
            return alive

        def descriptors_held():
            return len(os.listdir("/proc/%d/fd" % monitor.process.pid))

        # One client with 2,000 connections: it gets only a few of them, so a
        # normal scrape is answered at once, and those it got are cut off at
        # the deadline of a whole request, however busy the drip.
        # Then 2,000 from a hundred addresses (20 each): they meet the limit
        # in all, which leaves three quarters of the descriptors to the
        # engine, and while it is nearly reached connections without a whole
        # request are cut off early, so a scrape still gets in.
        for sources, each in ((["127.0.0.2"], 2000), (["127.0.1.%d" % i for i in range(1, 101)], 20)):
            with self.subTest(addresses=len(sources)):
                stop = threading.Event()
                connections, dripper = stall(target.hostname, target.port, sources, each, stop)
                try:
                    started = time.monotonic()
                    first = round_number()
                    self.assertGreater(round_number(), first)  # records measured and saved meanwhile
                    self.assertNotIn("cannot", "".join(monitor.seen))
                    self.assertLessEqual(descriptors_held(), 1024 // 4 + 32)
                    status, text = 0, ""
                    while status != 200 and time.monotonic() - started < 15:
                        try:
                            status, text = http_get(monitor.url)
                        except OSError:
                            pass
                    self.assertEqual(status, 200)
                    self.assertIn('quorvel_site_probes_total{site="%s"}' % site, text)
                    if len(sources) == 1:
                        time.sleep(max(0, started + 25 - time.monotonic()))
                        self.assertEqual(len(still_open(connections)), 0)
                finally:
                    stop.set()
                    dripper.join()
                    for connection in connections:
                        connection.close()
        saved = show_json(data)["sites"][0]["records"]
        self.assertGreaterEqual(saved, 4)
        self.assertEqual(monitor.stop(), 130)
        notes = [line for line in monitor.seen if "metrics server:" in line]
        self.assertEqual(len(notes), len(set(notes)), notes)

    def test_a_listen_address_that_cannot_be_used_is_refused_before_anything_is_measured(self):
        with socket.socket() as taken:
            taken.bind(("127.0.0.1", 0))
            taken.listen()
            in_use = "127.0.0.1:%d" % taken.getsockname()[1]
            for address, status, message in [("127.0.0.1", 2, "give an address and a port"),
                                             ("127.0.0.1:http-alt", 2, "--listen 127.0.0.1:http-alt"),
                                             ("no.such.host.invalid:9717", 2, "--listen no.such.host.invalid"),
                                             (in_use, 1, "cannot listen on " + in_use)]:
                data = self.path("never-made.qvl")
                result = subprocess.run([ARGS.cli, "monitor", "--simulated", "--listen", address, "--data", data,
                                         "http://x.invalid/"], env=ENV, capture_output=True, text=True, timeout=60)
                self.assertEqual(result.returncode, status, (address, result.stderr))
                self.assertIn(message, result.stderr)
                self.assertFalse(os.path.exists(data), address)


def parse_arguments():
    """(arguments, the rest for unittest); (None, None) after saying why the
    tests cannot run here."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", required=True)
    parser.add_argument("--prometheus", required=True)
    parser.add_argument("--promtool", required=True)
    args, rest = parser.parse_known_args()
    if not in_private_network_namespace():
        print("SKIPPED: needs the private network namespace of scripts/netns-run (run it through ctest)")
        return None, None
    for tool in (args.prometheus, args.promtool):
        if not os.access(tool, os.X_OK):
            print("SKIPPED: %s is missing (Debian package prometheus; scripts/install-deps installs it)" % tool)
            return None, None
    return args, rest


def main():
    global ARGS
    ARGS, rest = parse_arguments()
    if ARGS is None:
        return SKIPPED
    result = unittest.main(argv=[sys.argv[0], "-v", *rest], exit=False).result
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
