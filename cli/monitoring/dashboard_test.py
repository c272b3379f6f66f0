#!/usr/bin/env python3
"""The Grafana dashboard's queries against a real Prometheus: a real server
scrapes `quorvel-cli monitor --simulated --listen` of two sites, and every
panel's query and every variable's query of quorvel-dashboard.json, with the
variables filled in as Grafana fills them, is run through Prometheus's HTTP
API and must give data for both sites.

Runs inside the private network namespace of scripts/netns-run (ctest starts
it that way): everything listens on loopback only.

  dashboard_test.py --cli BIN --prometheus BIN --promtool BIN
"""

import json
import os
import re
import shutil
import sys
import tempfile
import unittest
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import exporter_test  # noqa: E402  (the Monitor and Prometheus of the exporter's tests)
from exporter_test import Monitor, Prometheus  # noqa: E402

DASHBOARD = os.path.join(os.path.dirname(os.path.abspath(__file__)), "quorvel-dashboard.json")
SITES = ["http://one.invalid/", "http://two.invalid/status?x=1"]


def regex_value(values):
    """A multi-value variable as Grafana writes it into a Prometheus regex
    matcher: escaped, joined as alternatives, backslashes doubled for the
    string literal."""
    alternatives = "|".join(re.escape(v) for v in values)
    return ("(%s)" % alternatives).replace("\\", "\\\\")


def fill(expression, variables):
    for name, value in variables.items():
        expression = expression.replace("$" + name, value)
    assert "$" not in expression, "unfilled variable in " + expression
    return expression


class DashboardTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with open(DASHBOARD) as f:
            cls.dashboard = json.load(f)
        cls.folder = tempfile.mkdtemp(prefix="quorvel-dashboard-")
        # Rounds 0 with a wait of a minute: one round, then values that stand.
        cls.monitor = Monitor("--simulated", "--rounds", "0", "--wait", "1", *SITES)
        cls.target = urllib.parse.urlsplit(cls.monitor.url).netloc
        cls.prometheus = Prometheus(cls.folder, cls.target)
        cls.monitor.wait_for(r"Test 1 done: 2 sites probed")
        cls.variables = {"instance": regex_value([cls.target]), "site": regex_value(SITES),
                         "__rate_interval": "1m"}

    @classmethod
    def tearDownClass(cls):
        cls.prometheus.stop()
        cls.monitor.stop()
        shutil.rmtree(cls.folder, ignore_errors=True)

    def query_until(self, expression, wanted):
        """The answer of an instant query once it holds `wanted` keys
        (site labels, or None for a series without one)."""
        answer = {}

        def holds():
            answer.update(self.prometheus.query(expression))
            return wanted <= set(answer)

        self.prometheus.wait_until(holds, "%s to answer for %s" % (expression, sorted(wanted, key=str)))
        return answer

    def test_every_panel_gives_data_for_both_sites(self):
        panels = self.dashboard["panels"]
        self.assertEqual(len({p["id"] for p in panels}), len(panels), "panel ids must be unique")
        titles = set()
        for panel in panels:
            for target in panel["targets"]:
                with self.subTest(panel=panel["title"]):
                    self.assertEqual(target["datasource"]["uid"], "${datasource}")
                    expression = fill(target["expr"], self.variables)
                    if "site=~" in target["expr"]:
                        answer = self.query_until(expression, set(SITES))
                        self.assertEqual(set(answer), set(SITES), expression)
                    else:
                        self.assertGreaterEqual(self.query_until(expression, {None})[None], 1, expression)
                    titles.add(panel["title"])
        self.assertEqual(titles, {"Elapsed time", "Ping", "Name lookup", "Connect", "Download rate",
                                  "Failed probes", "Rounds done"})

    def test_the_selectors_offer_the_vantage_point_and_both_sites(self):
        variables = {v["name"]: v for v in self.dashboard["templating"]["list"]}
        self.assertEqual(variables["datasource"]["query"], "prometheus")
        offered = {}
        for name in ("instance", "site"):
            match = re.fullmatch(r"label_values\((.*), (\w+)\)", variables[name]["query"]["query"])
            self.assertTrue(match, variables[name]["query"])
            selector, label = match.groups()
            # label_values(SELECTOR, LABEL): the LABEL values of the series
            # the selector finds, the other variables filled in.
            status, body = exporter_test.http_get(self.prometheus.api(
                "/api/v1/label/%s/values?match[]=%s" % (label, urllib.parse.quote(fill(selector, self.variables)))))
            self.assertEqual(status, 200, body)
            offered[name] = json.loads(body)["data"]
        self.assertEqual(offered, {"instance": [self.target], "site": sorted(SITES)})


def main():
    args, rest = exporter_test.parse_arguments()
    if args is None:
        return exporter_test.SKIPPED
    exporter_test.ARGS = args
    result = unittest.main(argv=[sys.argv[0], "-v", *rest], exit=False).result
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
