"""pos-app.html in headless Chromium and in WebKitGTK (the Linux launcher's browser), with
dev/stub.js in the launcher's place and the sample engine behind it (dev/serve.py). Each
scenario of dev/scenarios.js runs on a new workspace; its checks run in the page and come
back in its report. A browser that is not installed is skipped.

    python3 -m unittest discover -s interface-sample/tests -v
"""

import re
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

INTERFACE = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(INTERFACE / "dev"))

from headless import FLAGS, chromium, scenario_report, webkit, webkit_report  # noqa: E402
from serve import temporary_server  # noqa: E402

DOCUMENT = INTERFACE / "pos-app.html"
LIMIT = 2 * 1024 * 1024


class DocumentTest(unittest.TestCase):
    """What the launcher requires of the packaged document."""

    def test_fits_the_package_limit_and_carries_the_marker(self):
        data = DOCUMENT.read_bytes()
        self.assertLess(len(data), LIMIT)
        self.assertIn(b"TALVEKDraftSafety", data)

    def test_loads_nothing_from_the_network(self):
        text = DOCUMENT.read_text(encoding="utf-8")
        for pattern in (r"""(?i)\b(?:src|href|action)\s*=\s*["']?\s*(?:https?:|//)""",
                        r"""(?i)url\(\s*["']?\s*(?:https?:|//)""", r"(?i)@import",
                        r"\bfetch\(", r"XMLHttpRequest", r"WebSocket\(", r"EventSource\(",
                        r"(?i)<link\b", r"(?i)<script[^>]*\bsrc="):
            with self.subTest(pattern=pattern):
                self.assertIsNone(re.search(pattern, text))


@unittest.skipUnless(chromium(), "Chromium is not installed")
class WithoutLauncherTest(unittest.TestCase):
    def test_says_it_needs_the_app(self):
        with tempfile.TemporaryDirectory() as profile:
            dom = subprocess.run([chromium(), *FLAGS, f"--user-data-dir={profile}",
                                  "--virtual-time-budget=5000", "--dump-dom", DOCUMENT.as_uri()],
                                 stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                                 timeout=120).stdout
        self.assertIn("TALVEK POS is not running", dom)
        self.assertRegex(dom, r'id="stage-fatal"(?![^>]*hidden)')


class Scenarios:
    """The scenarios, run in the browser of the subclass."""

    def report(self, url: str) -> dict:
        raise NotImplementedError

    def run_scenario(self, name: str, seeded: bool = True) -> dict:
        with temporary_server(seeded) as server:
            report = self.report(f"{server.url}?scenario={name}")
        self.assertEqual(report["failures"], [], f"{name}: passed {report['checks']}")
        self.assertTrue(report.get("done"), f"{name} did not finish")
        self.assertNotEqual((report["stub"]["status"] or {}).get("stage"), "desktop-ui-error",
                            report["stub"]["status"])
        return report

    def test_sign_in_screen_after_a_cancelled_sign_in(self):
        self.run_scenario("signin")

    def test_first_start_creates_the_company(self):
        self.run_scenario("setup", seeded=False)

    def test_sale_with_drafts_payment_printing_and_drawer(self):
        self.run_scenario("checkout")

    def test_title_bar_theme_buttons_and_gestures(self):
        self.run_scenario("window")

    def test_exports_through_the_save_dialog(self):
        self.run_scenario("exports")

    def test_logo_printers_paper_and_both_print_modes(self):
        self.run_scenario("settings")

    def test_staff_through_the_staff_window(self):
        self.run_scenario("staff")

    def test_update_install_keeps_the_receipts(self):
        self.run_scenario("update")

    def test_receipts_survive_closing_and_a_restart(self):
        self.run_scenario("restart")

    def test_discard_and_close_removes_the_receipts(self):
        self.run_scenario("discard")

    def test_failures_are_shown_and_a_failed_close_keeps_the_window(self):
        self.run_scenario("failures")

    def test_reports_ready_once_the_first_screen_is_up(self):
        report = self.run_scenario("sale")
        ready = [(call["id"], call["body"]) for call in report["stub"]["calls"]
                 if call["path"] == "desktop-ui-ready"]
        self.assertIn(("ui-ready", None), ready)
        self.assertEqual([body for id, body in ready if id != "ui-ready"], [{"screen": "sign-in"}])


@unittest.skipUnless(chromium(), "Chromium is not installed")
class ChromiumScenarioTest(Scenarios, unittest.TestCase):
    def report(self, url: str) -> dict:
        return scenario_report(url)


@unittest.skipUnless(webkit(), "WebKitGTK 4.1 or Xvfb is not installed")
class WebKitScenarioTest(Scenarios, unittest.TestCase):
    def report(self, url: str) -> dict:
        return webkit_report(url)


if __name__ == "__main__":
    unittest.main()
