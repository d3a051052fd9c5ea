"""The native sign-in of the real launcher under Xvfb, on screens of several sizes: the
sample interface asks for it ("auth-window"), the company is set up in the launcher's
native forms typed into with xdotool, the recovery code form is closed, and the interface
opens the shop. A small driver appended to a copy of interface-sample/pos-app.html
presses the page's sign-in button; page_watch.js reports what the page shows through the
interface status record, so a lost answer fails the test at once."""

import os
import shutil
import sqlite3
import subprocess
import unittest

import harness
from harness import DesktopCase, find_window, wait_until

COMPANY = "Native Corner"
PASSWORD = "native-owner-1"
# A laptop screen smaller than the window's restored size, and common desktop screens
# larger than it.
SCREENS = [(1366, 768), (1600, 1000), (1920, 1080)]

DRIVER = """
(() => {
  const shown = id => { const element = document.getElementById(id); return element && !element.hidden && element.offsetParent !== null; };
  const until = async probe => { while (!probe()) await new Promise(resolve => setTimeout(resolve, 100)); };
  window.addEventListener('load', async () => {
    e2e.report.step = 'signing in';
    await until(() => shown('signin-button') || shown('stage-shell'));
    if (shown('signin-button')) document.getElementById('signin-button').click();
    await until(() => shown('stage-shell'));
    Object.assign(e2e.report, { step: 'shop', company: document.getElementById('tb-company').textContent });
    e2e.publish();
  });
})();
"""

def xdotool(*arguments: str):
    subprocess.run(["xdotool", *arguments], check=True)


def form_open() -> bool:
    return find_window("^TALVEK POS · ") is not None


@unittest.skipIf(harness.WINDOWS or not shutil.which("Xvfb") or not shutil.which("xdotool"),
                 "needs the Linux engine runtime, Xvfb and xdotool")
class NativeSignIn(DesktopCase):
    def setUp(self):
        super().setUp()
        self.root = harness.driven_interface_root("native-sign-in", DRIVER)

    @staticmethod
    def type_into(launcher: subprocess.Popen, title: str, keys: list[list[str]]):
        def opened():
            if launcher.poll() is not None:
                raise AssertionError(f"the launcher ended with {launcher.returncode} before "
                                     f"the form {title!r} opened")
            return find_window(f"^{title}$")
        form = wait_until(opened, title, 120)
        xdotool("windowfocus", "--sync", form, "sleep", "0.5")
        for step in keys:
            xdotool(*step)

    def test_the_company_is_set_up_in_the_native_forms_and_the_shop_opens(self):
        for width, height in SCREENS:
            with self.subTest(screen=f"{width}x{height}"), \
                    harness.private_display(width, height) as display:
                self.set_up_on(display, self.folder / f"shop-{width}x{height}")

    def set_up_on(self, display: str, shop):
        shop.mkdir()
        previous = os.environ.get("DISPLAY")
        os.environ["DISPLAY"] = display  # for xdotool and the launcher alike
        try:
            with open(shop.parent / f"{shop.name}-output.txt", "wb") as output:
                launcher = subprocess.Popen(
                    harness.launcher_command(self.root, ["--data", str(shop)]),
                    env=self.environment(display=True), stdin=subprocess.DEVNULL,
                    stdout=output, stderr=subprocess.STDOUT)
            try:
                self.sign_in(launcher, shop)
            finally:
                self.end(launcher)
        finally:
            if previous is None:
                os.environ.pop("DISPLAY", None)
            else:
                os.environ["DISPLAY"] = previous

    def sign_in(self, launcher: subprocess.Popen, shop):
        # The page's own ready report may come after the driver's first one, so the
        # forms themselves are waited for.
        self.type_into(launcher, "TALVEK POS · Create your company", [
            ["type", "--delay", "5", COMPANY], ["key", "Tab"],
            ["type", "--delay", "5", PASSWORD], ["key", "Tab"],
            ["type", "--delay", "5", PASSWORD], ["key", "Return"]])
        self.type_into(launcher, "TALVEK POS · Save recovery code", [["key", "Escape"]])
        shop_report = harness.watch_page(
            launcher, shop, lambda report: report if report.get("step") == "shop" else None,
            "the shop", 120, form_open)
        self.assertEqual(shop_report["company"], COMPANY)

        with sqlite3.connect(f"file:{shop / 'shop.sqlite'}?mode=ro", uri=True) as db:
            self.assertEqual(db.execute("SELECT name FROM company").fetchall(), [(COMPANY,)])
            self.assertEqual(db.execute("SELECT username, role FROM users").fetchall(),
                             [("owner", "admin")])


if __name__ == "__main__":
    unittest.main()
