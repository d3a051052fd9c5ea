"""The desktop application's start-up, run as the real launcher against install roots
with a scripted engine: workspace resolution, the workspace lock, the engine's health
check, the window and the shutdown."""

import json
import os
import shutil
import subprocess
import unittest
from pathlib import Path

import harness
from harness import (DesktopCase, close_keeping_receipts, find_window, scripted_engine_root,
                     wait_until)

STOPPED = "The local engine stopped. Reopen the app; completed records remain saved."

# Never reports ready: the page replaces posSend before the ready report is sent.
SILENT_INTERFACE = """<!doctype html><title>POS</title><p>TALVEKDraftSafety</p><script>
window.posSend = () => new Promise(() => {});
</script>"""


def process_alive(pid: int) -> bool:
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    # A child that has ended but was not collected yet is a zombie: no longer running.
    status = Path(f"/proc/{pid}/stat")
    return status.exists() and status.read_text().split(")")[-1].split()[0] != "Z"


@unittest.skipIf(harness.WINDOWS, "no Windows engine runtime exists on this machine")
class EngineHealth(DesktopCase):
    def test_an_engine_refusing_state_is_killed_and_its_error_shown(self):
        workspace = self.folder / "shop"
        done = self.run_launcher(["--data", str(workspace)],
                                 TALVEK_TEST_STATE_ERROR="The company database is locked.")
        self.assertEqual((done.returncode, done.stderr),
                         (0, "TALVEK POS: The company database is locked.\n"))
        self.assertEqual(self.engine_paths(workspace), ["state"])
        self.assertFalse(process_alive(int((workspace / "engine.pid").read_text())))
        self.assertEqual(self.stage(workspace), "Loading application")
        self.assertEqual((workspace / "desktop.log").stat().st_mode & 0o777, 0o600)
        self.assertEqual((workspace / "startup-stage.txt").stat().st_mode & 0o777, 0o600)


@unittest.skipIf(harness.WINDOWS, "no Windows engine runtime exists on this machine")
class BrowserUnavailable(DesktopCase):
    def test_a_window_webkitgtk_cannot_create_names_webkitgtk(self):
        workspace = self.folder / "shop"
        done = self.run_launcher(["--data", str(workspace)])  # no display
        self.assertEqual((done.returncode, done.stderr), (0, (
            "TALVEK POS: WebKitGTK could not create the application window: The display "
            "cannot be opened.\n\nInstall WebKitGTK 4.1 and start TALVEK POS in your desktop "
            "session, then reopen it.\n")))
        self.assertEqual(self.stage(workspace), "Creating window")
        self.assertFalse(process_alive(int((workspace / "engine.pid").read_text())))


@unittest.skipUnless(harness.WINDOWS, "the Windows build without an engine runtime")
class EngineWithoutRuntime(DesktopCase):
    def test_an_engine_that_cannot_run_is_reported(self):
        workspace = self.folder / "shop"
        status, text, _ = harness.run_to_message_box(
            self.root, ["--data", self.data_argument(workspace)])
        self.assertEqual((status, text), (0, STOPPED))
        self.assertEqual(self.stage(workspace), "Loading application")
        self.assertIn("Could not configure engine libraries", (workspace / "desktop.log").read_text())


@unittest.skipIf(harness.WINDOWS, "Wine keeps its own profile folder")
class ActiveCompany(DesktopCase):
    def test_the_active_company_opens_only_from_inside_the_product_folder(self):
        product = self.home / "Documents" / "TALVEK POS"
        cases = [
            ("Shop 2\n", ["Shop 2"], "Shop 2"),
            ("../Other", ["../Other"], ""),
            ("Shop 3", ["Shop 2"], ""),
        ]
        for content, databases, opened in cases:
            with self.subTest(content=content):
                shutil.rmtree(self.home / "Documents", ignore_errors=True)
                for folder in databases:
                    (product / folder).mkdir(parents=True)
                    (product / folder / "shop.sqlite").write_bytes(b"")
                (product / "active-company.txt").write_text(content)
                done = self.run_launcher([], TALVEK_TEST_STATE_ERROR="stop here")
                self.assertEqual(done.stderr, "TALVEK POS: stop here\n")
                workspace = product / opened
                self.assertEqual(self.engine_paths(workspace), ["state"])
                self.assertEqual(self.stage(workspace), "Loading application")

    def test_a_missing_home_is_reported(self):
        done = self.run_launcher([], HOME=None)
        self.assertEqual(done.stderr, "TALVEK POS: Could not find your Windows Documents folder.\n")


@unittest.skipUnless(harness.WINDOWS or os.environ.get("DISPLAY"), "needs a display")
class SingleInstance(DesktopCase):
    def test_a_second_launch_of_one_workspace_ends_quietly(self):
        workspace = self.folder / "Shop"
        first = self.start_launcher(["--data", self.data_argument(workspace)], display=True,
                                    TALVEK_TEST_STATE_ERROR="First launch holds the workspace.")
        # Past the lock: the engine has started.
        wait_until(lambda: (workspace / "startup-stage.txt").exists() and
                   self.stage(workspace) == "Loading application", "the first launch")
        self.wait_for_message_box()

        # The same folder spelt another way, and on Windows in other letter case.
        other = (harness.windows_path(workspace).lower() + "\\.\\" if harness.WINDOWS
                 else str(self.folder) + "//./Shop/")
        second = self.run_launcher(["--data", other])
        self.assertEqual((second.returncode, second.stdout, second.stderr), (0, "", ""))
        self.assertIsNone(first.poll())
        if not harness.WINDOWS:
            self.assertEqual(self.engine_paths(workspace), ["state"])

        self.dismiss_message_box()
        self.assertEqual(first.wait(timeout=60), 0)
        # The lock went with the first launch.
        if harness.WINDOWS:
            _, text, _ = harness.run_to_message_box(self.root, ["--data", other])
            self.assertEqual(text, STOPPED)
        else:
            third = self.run_launcher(["--data", other], TALVEK_TEST_STATE_ERROR="Third launch.")
            self.assertEqual(third.stderr, "TALVEK POS: Third launch.\n")
            self.assertEqual(self.engine_paths(workspace), ["state", "state"])

    def wait_for_message_box(self):
        if not harness.WINDOWS:
            self.box = wait_until(lambda: find_window("^TALVEK POS$"), "the message box")

    def dismiss_message_box(self):
        if harness.WINDOWS:
            probe = subprocess.run(harness.windows_tool("message_box_probe") + ["TALVEK POS"],
                                   stdout=subprocess.PIPE, text=True, timeout=120)
            self.assertIn(STOPPED, probe.stdout)
        else:
            env = dict(os.environ)
            subprocess.run(["xdotool", "windowfocus", "--sync", self.box], env=env, check=True)
            subprocess.run(["xdotool", "key", "Return"], env=env, check=True)


def focused_window() -> str:
    return subprocess.run(["xdotool", "getwindowfocus"], stdout=subprocess.PIPE, text=True,
                          check=True).stdout.strip()


@unittest.skipIf(harness.WINDOWS or not os.environ.get("DISPLAY") or not shutil.which("xdotool"),
                 "needs a display and xdotool")
class LinuxWindow(DesktopCase):
    def test_window_comes_to_front_for_a_second_launch_and_shutdown_stops_the_engine(self):
        shop, other = self.folder / "Shop", self.folder / "Other"
        first = self.start_launcher(["--data", str(shop)], display=True)
        wait_until(lambda: (shop / "startup-stage.txt").exists() and
                   self.stage(shop) == "Interface opened", "the first window")
        window = wait_until(lambda: find_window("^TALVEK POS$"), "the first window")

        # Another install opens a window of its own, which takes the focus: one install
        # runs one application.
        other_root = self.folder / "other install" / "TALVEK POS"
        shutil.copytree(self.root, other_root, symlinks=True)
        second = self.start_launcher(["--data", str(other)], root=other_root, display=True)
        wait_until(lambda: (other / "startup-stage.txt").exists() and
                   self.stage(other) == "Interface opened", "the second window")
        second_window = wait_until(
            lambda: next((w for w in all_windows("^TALVEK POS$") if w != window), None),
            "the second window")
        subprocess.run(["xdotool", "windowfocus", "--sync", second_window], check=True)

        # A second application of the first install, whatever its workspace, brings the
        # first one forward and ends.
        again = self.run_launcher(["--data", str(other)])
        self.assertEqual((again.returncode, again.stderr), (0, ""))
        wait_until(lambda: focused_window() == window, "the first window to take the focus")

        # The other install's second application brings that install's window forward.
        elsewhere = harness.run(other_root, ["--data", str(shop)], env=self.environment())
        self.assertEqual((elsewhere.returncode, elsewhere.stderr), (0, ""))
        wait_until(lambda: focused_window() == second_window, "the second window to take the focus")

        for launcher, workspace, handle in ((first, shop, window), (second, other, second_window)):
            status = workspace / "interface-status.json"
            wait_until(status.exists, "the interface's ready report")
            self.assertEqual(json.loads(status.read_text()),
                             {"detail": None, "stage": "desktop-ui-ready"})
            close_keeping_receipts(handle, launcher)
            self.assertEqual(launcher.wait(timeout=60), 0)
            self.assertEqual(self.engine_paths(workspace), ["state", "stop"])
            self.assertFalse(process_alive(int((workspace / "engine.pid").read_text())))
            self.assertTrue((workspace / "window-profile" / "pos-app.html").is_file())


@unittest.skipIf(not os.environ.get("DISPLAY") or not shutil.which("xdotool"),
                 "needs a display and xdotool")
class WorkspaceChooser(DesktopCase):
    def test_cancelling_the_workspace_chooser_ends_without_a_message(self):
        launcher = self.start_launcher(["--choose-workspace"], display=True)
        title = ("^Browse for Folder$" if harness.WINDOWS
                 else "^Choose the existing TALVEK POS workspace")
        chooser = wait_until(lambda: find_window(title), "the workspace chooser")
        subprocess.run(["xdotool", "windowfocus", "--sync", chooser], check=True)
        subprocess.run(["xdotool", "key", "Escape"], check=True)
        # A message box would keep the launcher waiting for the user.
        self.assertEqual(launcher.wait(timeout=60), 0)
        self.assertFalse((self.home / "Documents").exists())


@unittest.skipIf(harness.WINDOWS or not os.environ.get("DISPLAY") or not shutil.which("xdotool"),
                 "needs a display and xdotool")
class InterfaceWatchdog(DesktopCase):
    def test_an_interface_that_never_reports_ready_is_closed(self):
        self.root = scripted_engine_root(SILENT_INTERFACE, "silent-interface")
        shop = self.folder / "Shop"
        launcher = self.start_launcher(["--data", str(shop)], display=True)
        window = wait_until(lambda: find_window("^TALVEK POS$"), "the window")
        # The watchdog's message box appears beside the window after 45 seconds.
        box = wait_until(lambda: next((w for w in all_windows("^TALVEK POS$") if w != window),
                                      None), "the watchdog's message box", seconds=120)
        subprocess.run(["xdotool", "windowfocus", "--sync", box], check=True)
        subprocess.run(["xdotool", "key", "Return"], check=True)
        self.assertEqual(launcher.wait(timeout=60), 0)
        self.assertEqual(self.engine_paths(shop), ["state", "stop"])
        self.assertFalse((shop / "interface-status.json").exists())


def all_windows(name: str) -> list[str]:
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", name],
                           stdout=subprocess.PIPE, text=True)
    return found.stdout.split()


if __name__ == "__main__":
    unittest.main()
