"""The native sign-in of the real launcher under Xvfb: the sample interface asks for it
("auth-window"), the company is set up in the launcher's native forms typed into with
xdotool, the recovery code form is closed, and the interface opens the shop. A small
driver appended to a copy of interface-sample/pos-app.html presses the page's sign-in
button and reports through the interface status record, as
{"detail": {"e2e": {"step": ..., "company": ...}}, "stage": "desktop-ui-ready"}."""

import os
import shutil
import sqlite3
import subprocess
import unittest
from pathlib import Path

import harness
from test_desktop_startup import DesktopCase, find_window, wait_until

COMPANY = "Native Corner"
PASSWORD = "native-owner-1"

DRIVER = """
(() => {
  const send = window.posSend;
  let reports = 0;
  const report = state => send(`e2e-${++reports}`, 'desktop-ui-ready', { e2e: state }).catch(() => {});
  const shown = id => { const element = document.getElementById(id); return element && !element.hidden && element.offsetParent !== null; };
  const until = async probe => { while (!probe()) await new Promise(resolve => setTimeout(resolve, 100)); };
  window.addEventListener('load', async () => {
    await until(() => shown('signin-button') || shown('stage-shell'));
    if (shown('signin-button')) document.getElementById('signin-button').click();
    await until(() => shown('stage-shell'));
    report({ step: 'shop', company: document.getElementById('tb-company').textContent });
  });
})();
"""

def xdotool(*arguments: str):
    subprocess.run(["xdotool", *arguments], check=True)


@unittest.skipIf(harness.WINDOWS or not os.environ.get("DISPLAY") or not shutil.which("xdotool"),
                 "needs the Linux engine runtime, a display and xdotool")
class NativeSignIn(DesktopCase):
    def setUp(self):
        super().setUp()
        self.root = harness.sample_interface_root("native-sign-in", f"<script>\n{DRIVER}</script>")
        self.shop = self.folder / "shop"
        self.shop.mkdir()

    def type_into(self, title: str, keys: list[list[str]]):
        form = wait_until(lambda: find_window(f"^{title}$"), title, 120)
        xdotool("windowfocus", "--sync", form, "sleep", "0.5")
        for step in keys:
            xdotool(*step)

    def test_the_company_is_set_up_in_the_native_forms_and_the_shop_opens(self):
        with open(self.folder / "launcher-output.txt", "wb") as output:
            launcher = subprocess.Popen(
                harness.launcher_command(self.root, ["--data", str(self.shop)]),
                env=self.environment(display=True), stdin=subprocess.DEVNULL, stdout=output,
                stderr=subprocess.STDOUT)
        self.addCleanup(self.end, launcher)

        def step(name):
            def reached():
                if launcher.poll() is not None:
                    raise AssertionError(f"the launcher ended with {launcher.returncode}")
                report = harness.driver_report(self.shop)
                return report if report and report.get("step") == name else None
            return wait_until(reached, f"the page's step {name}", 120)

        # The page's own ready report may come after the driver's first one, so the
        # forms themselves are waited for.
        self.type_into("TALVEK POS · Create your company", [
            ["type", "--delay", "5", COMPANY], ["key", "Tab"],
            ["type", "--delay", "5", PASSWORD], ["key", "Tab"],
            ["type", "--delay", "5", PASSWORD], ["key", "Return"]])
        self.type_into("TALVEK POS · Save recovery code", [["key", "Escape"]])
        shop = step("shop")
        self.assertEqual(shop["company"], COMPANY)

        with sqlite3.connect(f"file:{self.shop / 'shop.sqlite'}?mode=ro", uri=True) as db:
            self.assertEqual(db.execute("SELECT name FROM company").fetchall(), [(COMPANY,)])
            self.assertEqual(db.execute("SELECT username, role FROM users").fetchall(),
                             [("owner", "admin")])


if __name__ == "__main__":
    unittest.main()
