"""The start-up splash of the real launcher under X: it is up before the application
window and closes at the interface's ready report, for a message
box or the workspace chooser, and when the launcher ends early."""

import os
import shutil
import subprocess
import unittest
from pathlib import Path

import harness
from harness import DesktopCase, find_window, scripted_engine_root, wait_until

# Answers every request with ok, but answers "state" only once the test has created the
# file "open-gate" in the workspace; the launcher waits meanwhile, past its workspace lock.
GATED_ENGINE = """import json
import sys
import time
from pathlib import Path


def main():
    gate = Path(sys.argv[2]) / "open-gate"
    for line in sys.stdin:
        if json.loads(line)["path"] == "state":
            while not gate.exists():
                time.sleep(0.05)
        sys.stdout.write(json.dumps({"ok": True, "result": {}}) + "\\n")
        sys.stdout.flush()
"""


def splash_windows() -> list[str]:
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--class", "TALVEKStartupSplash"],
                           stdout=subprocess.PIPE, text=True)
    return found.stdout.split()


@unittest.skipIf(harness.WINDOWS or not os.environ.get("DISPLAY") or not shutil.which("xdotool"),
                 "needs a display and xdotool")
class StartupSplash(DesktopCase):
    def gated_launch(self, workspace: Path):
        self.root = scripted_engine_root(name="gated-engine", engine_text=GATED_ENGINE)
        return self.start_launcher(["--data", str(workspace)], display=True)

    def test_the_splash_is_up_before_the_window_and_closes_at_the_ready_report(self):
        shop = self.folder / "Shop"
        launcher = self.gated_launch(shop)
        splash = wait_until(splash_windows, "the splash")
        self.assertEqual(len(splash), 1)
        # The engine holds the start-up before the window is made.
        wait_until(lambda: (shop / "startup-stage.txt").exists() and
                   self.stage(shop) == "Loading application", "the engine's start")
        self.assertIsNone(find_window("^TALVEK POS$"))

        (shop / "open-gate").write_text("")
        wait_until(lambda: (shop / "interface-status.json").exists(), "the ready report")
        wait_until(lambda: not splash_windows(), "the splash to close")
        self.assertIsNotNone(find_window("^TALVEK POS$"))
        launcher.kill()

    def test_a_message_box_closes_the_splash(self):
        shop = self.folder / "Shop"
        launcher = self.start_launcher(["--data", str(shop)], display=True,
                                       TALVEK_TEST_STATE_ERROR="The company database is locked.")
        box = wait_until(lambda: find_window("^TALVEK POS$"), "the message box")
        self.assertEqual(splash_windows(), [])
        subprocess.run(["xdotool", "windowfocus", "--sync", box], check=True)
        subprocess.run(["xdotool", "key", "Return"], check=True)
        self.assertEqual(launcher.wait(timeout=60), 0)

    def test_the_workspace_chooser_closes_the_splash(self):
        launcher = self.start_launcher(["--choose-workspace"], display=True)
        chooser = wait_until(lambda: find_window("^Choose the existing TALVEK POS workspace"),
                             "the workspace chooser")
        self.assertEqual(splash_windows(), [])
        subprocess.run(["xdotool", "windowfocus", "--sync", chooser], check=True)
        subprocess.run(["xdotool", "key", "Escape"], check=True)
        self.assertEqual(launcher.wait(timeout=60), 0)

    def test_a_launch_that_ends_early_takes_its_splash_along(self):
        shop = self.folder / "Shop"
        first = self.gated_launch(shop)
        wait_until(lambda: (shop / "startup-stage.txt").exists() and
                   self.stage(shop) == "Loading application", "the first launch")
        wait_until(splash_windows, "the first splash")
        # The second launch of the same workspace shows its own splash, finds the
        # workspace taken and ends without a message.
        second = self.start_launcher(["--data", str(shop)], display=True)
        self.assertEqual(second.wait(timeout=60), 0)
        self.assertEqual(len(splash_windows()), 1)
        (shop / "open-gate").write_text("")
        wait_until(lambda: not splash_windows(), "the first splash to close")
        first.kill()


if __name__ == "__main__":
    unittest.main()
