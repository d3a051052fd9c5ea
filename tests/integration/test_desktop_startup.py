"""The desktop application's start-up, run as the real launcher against install roots
with a scripted engine: workspace resolution, the workspace lock, the engine's health
check, the window and the shutdown."""

import ctypes
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

import harness

# Records its pid and every request path in the workspace; answers "state" with
# TALVEK_TEST_STATE_ERROR when that is set, everything else with ok.
ENGINE = """import json
import os
import sys
from pathlib import Path


def main():
    workspace = Path(sys.argv[2])
    (workspace / "engine.pid").write_text(str(os.getpid()))
    with open(workspace / "engine-requests.txt", "a") as log:
        for line in sys.stdin:
            path = json.loads(line)["path"]
            log.write(path + "\\n")
            log.flush()
            error = os.environ.get("TALVEK_TEST_STATE_ERROR")
            if path == "state" and error:
                answer = {"ok": False, "error": error}
            else:
                answer = {"ok": True, "result": {}}
            sys.stdout.write(json.dumps(answer) + "\\n")
            sys.stdout.flush()
"""

# Takes the answers, and keeps its receipts at once when asked to close.
INTERFACE = """<!doctype html><title>POS</title><p>TALVEKDraftSafety</p><script>
window.__posFinish = (id, answer) => {};
window.posRequest = (path, body) => window.posSend('request', path, body);
window.TALVEKAppClose = {prepare: choice => undefined};
</script>"""

STOPPED = "The local engine stopped. Reopen the app; completed records remain saved."

# Never reports ready: the page replaces posSend before the ready report is sent.
SILENT_INTERFACE = """<!doctype html><title>POS</title><p>TALVEKDraftSafety</p><script>
window.posSend = () => new Promise(() => {});
</script>"""

_roots: dict[str, Path] = {}


def scripted_engine_root(interface_text: str = INTERFACE, name: str = "scripted-engine",
                         engine_text: str = ENGINE, *options: str) -> Path:
    """An install root with the given engine (the scripted one by default), both browser
    runtimes and the given interface, built once per run; options go to
    make-install-root (--setting NAME=VALUE)."""
    if name not in _roots:
        sources = Path(tempfile.mkdtemp(prefix="startup-sources-", dir=harness.work_folder()))
        (sources / "engine").mkdir()
        (sources / "engine" / "commercial_entry.py").write_text(engine_text)
        interface = sources / "pos-app.html"
        interface.write_text(interface_text)
        browsers = sources / "browser"
        for runtime in (harness.NEW_RUNTIME, harness.OLD_RUNTIME):
            (browsers / runtime).mkdir(parents=True)
            (browsers / runtime / "msedgewebview2.exe").write_bytes(runtime.encode())
        try:
            _roots[name] = harness.make_install_root(
                interface, sources / "engine", harness.work_folder() / name,
                "--browser", str(browsers), *options)
        finally:
            shutil.rmtree(sources, ignore_errors=True)
    return _roots[name]


def process_alive(pid: int) -> bool:
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    # A child that has ended but was not collected yet is a zombie: no longer running.
    status = Path(f"/proc/{pid}/stat")
    return status.exists() and status.read_text().split(")")[-1].split()[0] != "Z"


def wait_until(condition, what: str, seconds: float = 60):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        found = condition()
        if found:
            return found
        time.sleep(0.1)
    raise AssertionError(f"timed out waiting for {what}")


class DesktopCase(unittest.TestCase):
    def setUp(self):
        self.root = scripted_engine_root()
        self.folder = Path(tempfile.mkdtemp(prefix="talvek-desktop-", dir=harness.work_folder()))
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.home = self.folder / "home"
        self.home.mkdir()

    def data_argument(self, workspace: Path) -> str:
        return harness.windows_path(workspace) if harness.WINDOWS else str(workspace)

    def environment(self, display: bool = False, **changes) -> dict[str, str]:
        env = harness.quiet_environment(
            **{"HOME": str(self.home), "XDG_RUNTIME_DIR": str(self.folder), **changes})
        if display and not harness.WINDOWS:
            env["DISPLAY"] = os.environ["DISPLAY"]
        return env

    def run_launcher(self, args: list[str], **env) -> subprocess.CompletedProcess:
        return harness.run(self.root, args, env=self.environment(**env))

    def start_launcher(self, args: list[str], **env) -> subprocess.Popen:
        launcher = subprocess.Popen(harness.launcher_command(self.root, args),
                                    env=self.environment(**env), stdout=subprocess.PIPE,
                                    stderr=subprocess.PIPE, text=True)
        self.addCleanup(self.end, launcher)
        return launcher

    @staticmethod
    def end(launcher: subprocess.Popen):
        if launcher.poll() is None:
            launcher.kill()
        launcher.communicate()

    def stage(self, workspace: Path) -> str:
        return (workspace / "startup-stage.txt").read_text()

    def engine_paths(self, workspace: Path) -> list[str]:
        log = workspace / "engine-requests.txt"
        return log.read_text().splitlines() if log.exists() else []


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


def find_window(name: str) -> str | None:
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", name],
                           stdout=subprocess.PIPE, text=True)
    windows = found.stdout.split()
    return windows[0] if found.returncode == 0 and windows else None


def focused_window() -> str:
    return subprocess.run(["xdotool", "getwindowfocus"], stdout=subprocess.PIPE, text=True,
                          check=True).stdout.strip()


class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("data", ctypes.c_long * 5), ("pad", ctypes.c_long * 12)]


def ask_window_to_close(window: str):
    """Sends WM_DELETE_WINDOW, as a window manager's close button does."""
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.c_void_p]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x11.XOpenDisplay(None)
    event = _ClientMessage()
    event.type = 33  # ClientMessage
    event.window = int(window)
    event.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
    event.format = 32
    event.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
    x11.XSendEvent(display, int(window), 0, 0, ctypes.byref(event))
    x11.XFlush(display)
    x11.XCloseDisplay(display)


def close_keeping_receipts(window: str, launcher: subprocess.Popen):
    """Asks the window to close and answers the close prompt with "Keep receipts & close"
    (it opens with the focus on Cancel, which follows that button in the Tab order)."""
    ask_window_to_close(window)
    prompt = wait_until(lambda: launcher.poll() is not None or
                        find_window("^Close TALVEK POS\\?$"), "the close prompt")
    if isinstance(prompt, str):
        subprocess.run(["xdotool", "windowfocus", "--sync", prompt], check=True)
        subprocess.run(["xdotool", "key", "shift+Tab", "Return"], check=True)


@unittest.skipIf(harness.WINDOWS or not os.environ.get("DISPLAY") or not shutil.which("xdotool"),
                 "needs a display and xdotool")
class LinuxWindow(DesktopCase):
    def test_window_comes_to_front_for_a_second_launch_and_shutdown_stops_the_engine(self):
        shop, other = self.folder / "Shop", self.folder / "Other"
        first = self.start_launcher(["--data", str(shop)], display=True)
        wait_until(lambda: (shop / "startup-stage.txt").exists() and
                   self.stage(shop) == "Interface opened", "the first window")
        window = wait_until(lambda: find_window("^TALVEK POS$"), "the first window")

        # Another workspace opens a window of its own, which takes the focus.
        second = self.start_launcher(["--data", str(other)], display=True)
        wait_until(lambda: (other / "startup-stage.txt").exists() and
                   self.stage(other) == "Interface opened", "the second window")
        second_window = wait_until(
            lambda: next((w for w in all_windows("^TALVEK POS$") if w != window), None),
            "the second window")
        subprocess.run(["xdotool", "windowfocus", "--sync", second_window], check=True)

        again = self.run_launcher(["--data", str(shop)])
        self.assertEqual((again.returncode, again.stderr), (0, ""))
        wait_until(lambda: focused_window() == window, "the first window to take the focus")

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
