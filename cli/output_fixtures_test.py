#!/usr/bin/env python3
"""quorvel-cli's output, byte for byte, against recorded fixtures.

Every command runs on the same saved data file and on the scripted network
of the scripted ICMP service, and what it prints (standard output, standard
error, the exit status and any file it writes) must equal the fixture in
cli/testing/outputs/ exactly. Only what differs from run to run is masked
before the comparison: the measurements and time texts of a live simulated
series (its probes are seeded by the clock).

  output_fixtures_test.py --cli BIN --scripted-icmp LIB [--record]

--record writes the fixtures afresh from the program as it is.
"""

import argparse
import os
import re
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import quorvel_cli_test as base  # noqa: E402  (the shared runner and data file writer)

FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "testing", "outputs")

WHEN = (1980, 1, 2, 2, 3, 55)
SAVED_SITES = [
    ("http://one.example/", [(WHEN, 3, 12, 4, 9, 2048, 1500), ((2020, 2, 29, 23, 59, 59), 5, 7, 1, 2, 100, 0),
                             (WHEN, -1, -1, -1, 5, -1, 0xFFFFFFFF), (WHEN, 2, 0, 0, 0, 0, 1234)]),
    ("two.example/page", [((2031, 12, 31, 0, 0, 0), 9, 250, 30, 40, 65536, 100000)]),
    (b"http://bad/\xff\"\\\nx", [(WHEN, 1, 1, 1, 1, 1, 1)]),
    ("empty", []),
]

# A live series: its time texts, time stamps and simulated measurements
# change from run to run; its counts and texts do not.
LIVE_TIME = re.compile(r"\w{3} \w{3} \d\d \d\d:\d\d:\d\d \d{4}")
LIVE_VALUE = re.compile(r'"(connect_ms|elapsed_ms|find_site_ms|hops|ping_ms|rate_bytes_per_s|time_stamp)":(-?\d+|null)')


def mask_live(text):
    return LIVE_VALUE.sub(r'"\1":#', LIVE_TIME.sub("<time>", text))


def cases(folder):
    """(name, arguments, environment, file the command writes or None, mask)."""
    saved = os.path.join(folder, "saved.qvl")
    with open(saved, "wb") as f:
        f.write(base.data_file_bytes(SAVED_SITES))
    exported = os.path.join(folder, "exported.txt")
    series = os.path.join(folder, "series.qvl")
    net = base.scripted
    keep = None
    return [
        ("show", ["show", saved], None, None, keep),
        ("show_json", ["show", saved, "--json"], None, None, keep),
        ("show_site", ["show", saved, "http://one.example/"], None, None, keep),
        ("show_site_json", ["show", saved, "http://one.example/", "--json"], None, None, keep),
        ("show_hostile_site", ["show", saved, "http://bad/\udcff\"\\\nx"], None, None, keep),
        ("show_empty_site", ["show", saved, "empty"], None, None, keep),
        ("show_unknown_site", ["show", saved, "nosuch"], None, None, keep),
        ("show_missing_file", ["show", os.path.join(folder, "missing.qvl")], None, None, keep),
        ("export", ["export", saved, exported], None, exported, keep),
        ("ping", ["ping", "127.0.0.1", "-c", "3"], net("40@12 41@12 44@12"), None, keep),
        ("ping_failures", ["ping", "127.0.0.1", "-c", "4"], net("7@2 fail 5@3 -@3"), None, keep),
        ("ping_json", ["ping", "127.0.0.1", "-c", "3", "--json"], net("9@4 fail -@4"), None, keep),
        ("trace", ["trace", "http://127.0.0.1"], net("7@5/s3"), None, keep),
        ("trace_max_hops", ["trace", "127.0.0.1", "--max-hops", "2"], net("7@5/s3"), None, keep),
        ("trace_json", ["trace", "127.0.0.1", "--json"], net("7@5/s3"), None, keep),
        ("trace_resolve_json", ["trace", "127.0.0.1", "--resolve", "--json"], net("3@3"), None, keep),
        ("trace_unresolved", ["trace", "no-such-host.invalid"], net("7@2"), None, keep),
        ("trace_bad_address", ["trace", "127.0.0.1/http"], net("7@2"), None, keep),
        ("lookup_name", ["lookup", "localhost"], None, None, keep),
        ("lookup_address", ["lookup", "127.0.0.1"], None, None, keep),
        ("lookup_json", ["lookup", "127.0.0.1", "--json"], None, None, keep),
        ("monitor_simulated", ["monitor", "--simulated", "--rounds", "1", "--data", series, "http://s.invalid/"],
         None, series + ".shown", mask_live),
        ("monitor_simulated_json", ["monitor", "--simulated", "--rounds", "1", "--json", "http://s.invalid/"],
         None, None, mask_live),
    ]


def run_case(folder, args, env, written, mask):
    result = base.cli(*args, env=env)
    text = "status %d\n--- stdout\n%s--- stderr\n%s" % (result.returncode, result.stdout, result.stderr)
    if written is not None:
        if written.endswith(".shown"):  # the data file a series wrote, as `show --json` gives it
            shown = base.cli("show", written[:-len(".shown")], "--json")
            content = shown.stdout
        else:
            with open(written, "rb") as f:
                content = f.read().decode("utf-8", "backslashreplace")
        text += "--- written\n" + content
    text = text.replace(folder, "<folder>")
    return mask(text) if mask else text


class Outputs(base.unittest.TestCase):
    def test_every_command_prints_what_the_fixture_holds(self):
        with tempfile.TemporaryDirectory() as folder:
            for name, args, env, written, mask in cases(folder):
                with self.subTest(command=name):
                    text = run_case(folder, args, env, written, mask)
                    path = os.path.join(FIXTURES, name + ".out")
                    if RECORD:
                        with open(path, "w", encoding="utf-8", errors="surrogateescape", newline="") as f:
                            f.write(text)
                        continue
                    with open(path, encoding="utf-8", errors="surrogateescape", newline="") as f:
                        self.assertEqual(text, f.read())


RECORD = False


def main():
    global RECORD
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", required=True)
    parser.add_argument("--scripted-icmp", required=True)
    parser.add_argument("--record", action="store_true")
    base.ARGS, rest = parser.parse_known_args()
    RECORD = base.ARGS.record
    if not base.in_private_network_namespace():
        print("SKIPPED: needs the private network namespace of scripts/netns-run (run it through ctest)")
        return base.SKIPPED
    result = base.unittest.main(module=sys.modules[__name__], argv=[sys.argv[0], "-v", *rest], exit=False).result
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
