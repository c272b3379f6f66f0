#!/usr/bin/env python3
"""Measures the Prometheus exporter of `quorvel-cli monitor --listen` inside a
private network namespace:

1. Scrapes per second it answers with 1,000 sites (a data file of 1,000 sites
   of 10 records, a simulated series running), from 1 and from 4 clients
   scraping back to back over kept-alive connections; also the exporter's
   CPU time per scrape. Then from 1 client while 500 stalled connections
   (that never finish their request) come from one address, and from 25.
2. The probe times of loopback pages (the project's test HTTP server, 1,000
   sites, real probes) with and without 100 scrapes a second of the same
   exporter, in alternating series: mean, median, 90th and 99th percentile of
   each recorded time.

  bench/exporter.py BUILD_DIR [--seconds S] [--runs N]   (--runs 0: part 1 only)
BUILD_DIR holds a built quorvel-cli.
"""

import argparse
import http.client
import os
import re
import resource
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "cli"))
from exporter_test import stall  # noqa: E402
from quorvel_cli_test import SIGNATURE, data_file_bytes, in_private_network_namespace  # noqa: E402

SITES = 1000
STALLED = 500
TICKS = os.sysconf("SC_CLK_TCK")


def read_data_file(path):
    """{site: [(hops, ping, find_site, connect, rate, elapsed), ...]}; elapsed
    signed, so a failed one reads -1."""
    data = open(path, "rb").read()
    assert data.startswith(SIGNATURE)
    at = len(SIGNATURE)
    sites = {}
    while at < len(data):
        (length,) = struct.unpack_from("<I", data, at)
        at += 4
        site = data[at:at + length - 1].decode()
        at += length
        (count,) = struct.unpack_from("<i", data, at)
        at += 4
        records = []
        for _ in range(count):
            records.append(struct.unpack_from("<6i", data, at + 36))
            at += 36 + 24
        sites[site] = records
    return sites


def cpu_seconds(pid):
    fields = open("/proc/%d/stat" % pid).read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS


class Monitor:
    def __init__(self, cli, *args):
        self.process = subprocess.Popen([cli, "monitor", "--listen", "127.0.0.1:0", *args],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                                        env=dict(os.environ, TZ="UTC"))
        for line in self.process.stderr:
            match = re.search(r"serving metrics on http://([\d.]+):(\d+)/metrics", line)
            if match:
                self.host, self.port = match.group(1), int(match.group(2))
                break
        else:
            raise SystemExit("the monitor did not start")
        threading.Thread(target=self.process.stderr.read, daemon=True).start()

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
        self.process.wait(timeout=120)


def scraper(monitor, until, interval, counts, sizes, stop):
    """Scrapes /metrics over one kept-alive connection until `until` or
    `stop`, one scrape every `interval` seconds (0: back to back)."""
    connection = http.client.HTTPConnection(monitor.host, monitor.port, timeout=30)
    done = 0
    next_time = time.monotonic()
    while time.monotonic() < until and not stop.is_set():
        try:
            connection.request("GET", "/metrics")
            response = connection.getresponse()
            body = response.read()
        except OSError:
            break  # the monitor has ended
        assert response.status == 200
        sizes.append(len(body))
        done += 1
        if interval:
            next_time += interval
            pause = next_time - time.monotonic()
            if pause > 0:
                time.sleep(pause)
    counts.append(done)
    connection.close()


def scrape_for(monitor, seconds, clients, interval=0.0, stop=None):
    counts, sizes = [], []
    until = time.monotonic() + seconds
    stop = stop or threading.Event()
    threads = [threading.Thread(target=scraper, args=(monitor, until, interval, counts, sizes, stop))
               for _ in range(clients)]
    for t in threads:
        t.start()
    return threads, counts, sizes


def scrape_rate(cli, folder, seconds):
    path = os.path.join(folder, "thousand.qvl")
    when = (2026, 1, 2, 3, 4, 5)
    with open(path, "wb") as f:
        f.write(data_file_bytes([("http://site%04d.invalid/" % i, [(when, 9, 120 + i % 7, 12, 30, 64000, 470)] * 10)
                                 for i in range(SITES)]))
    monitor = Monitor(cli, "--simulated", "--rounds", "0", "--wait", "60", "--data", path)
    print("1. Scrapes answered with %d sites (simulated series running), %d s each" % (SITES, seconds))
    print("%8s %12s %14s %18s" % ("clients", "scrapes/s", "bytes/scrape", "exporter CPU ms/scrape"))
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    try:
        for clients in (1, 4):
            measure_scrapes(monitor, seconds, clients)
        print("   with %d stalled connections (a header line every 2 s, never a whole request), 1 client:"
              % STALLED)
        for sources in (["127.0.0.2"], ["127.0.1.%d" % i for i in range(1, 26)]):
            stop = threading.Event()
            stalled, _ = stall(monitor.host, monitor.port, sources, STALLED // len(sources), stop)
            print("   from %d address%s:" % (len(sources), "" if len(sources) == 1 else "es"))
            measure_scrapes(monitor, seconds, 1)
            stop.set()
            for connection in stalled:
                connection.close()
    finally:
        monitor.stop()


def measure_scrapes(monitor, seconds, clients):
    before = cpu_seconds(monitor.process.pid)
    start = time.monotonic()
    threads, counts, sizes = scrape_for(monitor, seconds, clients)
    for t in threads:
        t.join()
    elapsed = time.monotonic() - start
    cpu = cpu_seconds(monitor.process.pid) - before
    total = sum(counts)
    print("%8d %12.1f %14d %18.2f" % (clients, total / elapsed, statistics.median(sizes) if sizes else 0,
                                      cpu * 1000 / total if total else float("nan")))


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(fraction * len(ordered)))]


def probe_times(cli, folder, runs):
    log = os.path.join(folder, "server.log")
    server = subprocess.Popen([sys.executable, os.path.join(ROOT, "platform/http/http_test_server.py"), "--log", log],
                              stdout=subprocess.PIPE, text=True)
    assert server.stdout.readline().strip() == "ready"
    sites = ["http://127.0.0.1/?size=10000&site=%d" % i for i in range(SITES)]
    samples = {False: [], True: []}
    scrapes = seconds = 0
    try:
        for run in range(2 * runs):
            scraped = run % 2 == 1  # alternating, so both see the same machine
            path = os.path.join(folder, "probes%d.qvl" % run)
            start = time.monotonic()
            monitor = Monitor(cli, "--rounds", "1", "--data", path, *sites)
            stop = threading.Event()
            if scraped:
                threads, counts, _ = scrape_for(monitor, 3600, 1, interval=0.01, stop=stop)
            monitor.process.wait(timeout=3600)
            if scraped:
                stop.set()
                for t in threads:
                    t.join()
                scrapes += sum(counts)
                seconds += time.monotonic() - start
            samples[scraped].extend(r for rs in read_data_file(path).values() for r in rs)
    finally:
        server.terminate()
        server.wait()
    print()
    print("2. Probe times of %d loopback pages (10,000 bytes), %d rounds each way, milliseconds;" % (SITES, runs))
    print("   scrapes achieved while probing: %.1f a second" % (scrapes / seconds))
    print("%-12s %-16s %8s %8s %8s %8s %8s" % ("time", "scrapes", "mean", "median", "p90", "p99", "failed"))
    names = ["hops", "ping", "find_site", "connect", "rate", "elapsed"]
    for index in (1, 2, 3, 5):
        for scraped in (False, True):
            values = [r[index] for r in samples[scraped] if r[index] != -1]
            failed = sum(1 for r in samples[scraped] if r[index] == -1)
            print("%-12s %-16s %8.3f %8.1f %8.1f %8.1f %8d" % (
                names[index], "100/s" if scraped else "none", statistics.mean(values), statistics.median(values),
                percentile(values, 0.9), percentile(values, 0.99), failed))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--seconds", type=int, default=10)
    parser.add_argument("--runs", type=int, default=3, help="rounds of part 2 each way; 0 skips part 2")
    args = parser.parse_args()
    cli = os.path.join(os.path.abspath(args.build), "cli", "quorvel-cli")
    if not in_private_network_namespace():
        os.execv(os.path.join(ROOT, "scripts", "netns-run"), [os.path.join(ROOT, "scripts", "netns-run"),
                                                              sys.executable, *sys.argv])
    for key in ("http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "ALL_PROXY"):
        os.environ.pop(key, None)
    with tempfile.TemporaryDirectory(prefix="quorvel-exporter-bench-") as folder:
        scrape_rate(cli, folder, args.seconds)
        if args.runs > 0:
            probe_times(cli, folder, args.runs)


if __name__ == "__main__":
    main()
