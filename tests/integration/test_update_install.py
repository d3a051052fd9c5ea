"""A whole update of an installed launcher, for real: the installed 6.6.0 launcher (built
from this repository with the key and the addresses of a local online service) finds
6.7.0 offered by nginx (scripts/online-service), downloads the update package that
tools/make-update-package made of a 6.7.0 install root, and the page asks for the
install; the update helper takes over, the old app ends, the helper swaps the install
root and starts the new app with its restart receipt, and commits once the new
interface reports ready, or rolls back and reopens the old version.

The page of both versions runs the script the test hands to the engine (see
test_bridge); every start reports its version as "started"."""

import base64
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

import harness
import online_fixture
import test_bridge as bridge

OLD = "6.6.0"
NEW = "6.7.0"
SERVICE_PORT = 18453
SILENT_PORT = 18454
UPDATE_WINDOW = "TALVEK POS · Installing update"
HELPER = "TALVEK POS Update.exe"
NOT_READY = "The updated app did not become ready. The previous version was restored."
COULD_NOT_OPEN = "The updated app could not open. The previous version was restored."
# An app that runs as root has no ordinary user to reopen the updated app as, and the
# helper refuses it; a till's user is not root. When the tests run as root, the launcher
# runs as nobody, and the files of each test belong to nobody.
SHOP_USER = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
             "--"] if os.geteuid() == 0 else []
# The launcher's refusal while this build has no update helper or restart receipt.
UNSUPPORTED = "This TALVEK POS build cannot apply updates."

# The engine of test_bridge, reading the page's script from the file scenario.js beside the
# workspace: the helper starts the updated app with the user's profile variables only.
ENGINE = bridge.ENGINE.replace('Path(os.environ["TALVEK_TEST_SCRIPT"]).read_text()',
                               '(workspace.parent / "scenario.js").read_text()')
assert ENGINE != bridge.ENGINE

# Reports the version, then (the old version) checks for the update, waits for its
# download, waits at the gate "install" and asks for the install (reporting the time,
# milliseconds since 1970, as "asking").
OLD_PAGE = """
    const info = await page.send('desktop-info');
    await page.report('started', info.result.version);
    await page.ready;
    let state = await page.send('updates-check');
    for (const until = Date.now() + 120000; state.ok && Date.now() < until &&
         !['ready', 'error'].includes(state.result.updater.stage);) {
      await new Promise(resolve => setTimeout(resolve, 200));
      state = await page.send('online-state');
    }
    await page.report('downloaded', state);
    await page.gate('install');
    await page.report('asking', Date.now());
    await page.report('install', await page.send('updates-install'));
"""

# The page of the updated app: holds its ready report back, reports its version and then
# (READY_AT_GATE) sends the ready report once the gate "new-ready" opens.
HELD_PAGE = """
    page.holdReady = true;
    const info = await page.send('desktop-info');
    await page.report('started', info.result.version);
"""
# Reports the version; the ready report goes out as the launcher's script sends it.
STARTED_PAGE = """
    const info = await page.send('desktop-info');
    await page.report('started', info.result.version);
"""
READY_AT_GATE = HELD_PAGE + """
    await page.gate('new-ready');
    page.bound('ui-ready', 'desktop-ui-ready', null);
    await page.report('new-ready', await page.ready);
"""


def processes_from(folder: Path) -> list[int]:
    """The ids of the processes whose program lies inside folder."""
    found = []
    prefix = str(folder) + "/"
    for entry in Path("/proc").iterdir():
        if entry.name.isdigit():
            try:
                if os.readlink(entry / "exe").startswith(prefix):
                    found.append(int(entry.name))
            except OSError:
                pass
    return found


def end_processes_from(folder: Path):
    for pid in processes_from(folder):
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    harness.wait_until(lambda: not processes_from(folder), f"the processes of {folder} to end")


def missing_pieces(root: Path) -> list[str]:
    """What the launcher at root still refuses as not part of its build."""
    with tempfile.TemporaryDirectory(dir=harness.work_folder()) as folder:
        env = harness.quiet_environment(HOME=folder, XDG_RUNTIME_DIR=folder,
                                        XDG_CACHE_HOME=folder)
        probes = {
            "the update helper mode (--apply-pos-update)": ["--apply-pos-update"],
            "the update restart receipt (--update-resume)":
                ["--update-resume", "0" * 32, "--data", folder],
        }
        return [what for what, args in probes.items()
                if UNSUPPORTED in harness.run(root, args, env=env, timeout=60).stderr]


SERVICE = online_fixture.localService("update-test", SERVICE_PORT, SILENT_PORT)
OLD_ROOT: Path | None = None


def serve_update(service: online_fixture.localService, name: str, *old_options: str) -> Path:
    """Starts service offering the new version's update package and returns the old
    version's install root (built with old_options too), which every test copies; name
    tells the install roots of this service from others."""
    if not bridge.DISPLAY_READY:
        raise unittest.SkipTest("the Linux window needs a display and xdotool")
    try:
        options = service.start()
        old_root = harness.scripted_engine_root(
            bridge.INTERFACE, f"{name}-old", ENGINE, *options, *old_options)
        missing = missing_pieces(old_root)
        if missing:
            raise unittest.SkipTest(f"this build lacks {' and '.join(missing)}")
        new_root = harness.scripted_engine_root(
            bridge.INTERFACE, f"{name}-new", ENGINE, *options,
            "--setting", f"TALVEK_VERSION={NEW}")
        archive = harness.work_folder() / f"{name}-pos-{NEW}.zip"
        subprocess.run([str(harness.REPOSITORY / "tools" / "make-update-package"),
                        "--root", str(new_root), "--version", NEW, "--out", str(archive)],
                       check=True, stdout=subprocess.DEVNULL)
        service.serve_release(archive, NEW)
        service.publish("v3/config/POS", service.sign(
            "support", {"purpose": "talvek-public-config", "v": 2, "product": "POS",
                        "revision": 1, "updated": online_fixture.now_millis(), "settings": {}},
            harness.work_folder()))
        return old_root
    except BaseException:
        service.stop()
        raise


def setUpModule():
    global OLD_ROOT
    OLD_ROOT = serve_update(SERVICE, "update")


def tearDownModule():
    SERVICE.stop()


class UpdateCase(bridge.BridgeCase):
    def setUp(self):
        super().setUp()
        self.use_root_copy()

    def use_root_copy(self):
        """A copy of the old version's install root: the update changes it."""
        self.root = self.folder / "TALVEK POS"
        subprocess.run(["cp", "-a", str(OLD_ROOT), str(self.root)], check=True)
        if SHOP_USER:
            subprocess.run(["chown", "-R", "65534:65534", str(self.folder)], check=True)
        self.addCleanup(end_processes_from, self.folder)

    def start_launcher(self, args: list[str], **env) -> subprocess.Popen:
        launcher = subprocess.Popen(SHOP_USER + harness.launcher_command(self.root, args),
                                    env=self.environment(**env), stdout=subprocess.PIPE,
                                    stderr=subprocess.PIPE, text=True)
        self.addCleanup(self.end, launcher)
        return launcher

    # What the test sees.

    def cache(self) -> Path:
        """The install root's update cache."""
        return next((self.folder / "cache" / "TALVEK POS" / "updates").iterdir())

    def record(self, name: str) -> dict | None:
        try:
            return json.loads((self.cache() / name).read_text())
        except (FileNotFoundError, StopIteration, json.JSONDecodeError):
            return None

    def queued_version(self, name: str) -> str | None:
        """The release version of a queue record (pending.json and the names it moves to):
        that of the signed manifest it keeps."""
        queued = self.record(name)
        if queued is None:
            return None
        text = queued["envelope"]["manifest"]
        manifest = json.loads(base64.urlsafe_b64decode(text + "=" * (-len(text) % 4)))
        return manifest["release"]["version"]

    def phase(self) -> str | None:
        return (self.record("journal.json") or {}).get("phase")

    def started(self) -> list[str]:
        """The version each start of the page reported, in order."""
        return [request["body"]["value"] for request in self.requests()
                if request["path"] == "test-report" and request["body"]["name"] == "started"]

    def wait_started(self, versions: list[str], seconds: float = 90):
        harness.wait_until(lambda: self.started() == versions,
                           f"the starts {versions} (seen: {self.started()})", seconds)

    def installed_version(self) -> str:
        checked = harness.json_line(harness.run(self.root, ["--verify-package"]).stdout)
        self.assertTrue(checked["ok"], checked)
        return checked["version"]

    def helpers(self) -> list[int]:
        return processes_from(self.cache())

    def restarted_apps(self) -> dict[int, list[str]]:
        """The arguments of each process of the install root started with a restart
        receipt, by process id."""
        found = {}
        for pid in processes_from(self.root):
            try:
                args = (Path("/proc") / str(pid) / "cmdline").read_bytes().decode().split("\0")
            except OSError:
                continue
            if "--update-resume" in args:
                found[pid] = args[1:-1]
        return found

    # The update up to the hand-off.

    def hand_off(self, new_page: str, **env: str):
        """Opens the old version, lets it download the offered release and ask for the
        install; the new version's page will run new_page. Returns once the old app ended."""
        self.open(OLD_PAGE, **env)
        downloaded = self.report("downloaded")
        self.assertTrue(downloaded["ok"], downloaded)
        self.assertEqual(downloaded["result"]["updater"]["stage"], "ready", downloaded)
        self.assertEqual(downloaded["result"]["available_version"], NEW)
        self.assertEqual(self.queued_version("pending.json"), NEW)
        (self.folder / "scenario.js").write_text(new_page)
        self.open_gate("install")
        self.assertEqual(self.report("install"), {"ok": True, "result": {"preparing": True}})
        self.assertEqual(self.launcher.wait(timeout=60), 0)
        self.assertEqual(self.record("helper-ready.json")["token"],
                         self.record("install.json")["token"])

    def close_update_window(self) -> str:
        window = harness.wait_until(lambda: bridge.window_named(UPDATE_WINDOW),
                                    "the update window")
        # Asked again each second until it goes, as a user would click again: the window
        # ignores the request while the helper is still at work.
        asked = [0.0]

        def closed() -> bool:
            if not bridge.window_named(UPDATE_WINDOW):
                return True
            if time.monotonic() - asked[0] >= 1:
                harness.ask_window_to_close(window)
                asked[0] = time.monotonic()
            return False

        harness.wait_until(closed, "the update window to close")
        return window

    def assert_rolled_back(self, error: str):
        """The helper restored the old version, recorded why and reopened it."""
        # The helper records the error and sets the release aside after the rollback's
        # journal entry.
        harness.wait_until(lambda: self.phase() == "rolled-back" and
                           self.record("last-error.json") and
                           self.record("failed-pending.json"),
                           "the rollback and its records", 150)
        self.assertEqual(self.record("last-error.json")["error"], error)
        self.assertEqual(self.record("last-error.json")["version"], NEW)
        self.assertEqual(self.queued_version("failed-pending.json"), NEW)
        self.assertIsNone(self.record("installed.json"))
        # The window shows the error until the user closes it; then the old version opens.
        self.close_update_window()
        self.wait_started([OLD, NEW, OLD])
        harness.wait_until(lambda: not self.helpers(), "the helper to end")
        self.assertEqual(self.installed_version(), OLD)



class UpdateInstall(UpdateCase):
    def test_the_new_version_takes_the_old_ones_place_and_commits_on_its_ready_report(self):
        self.hand_off(READY_AT_GATE)
        harness.wait_until(lambda: bridge.window_named(UPDATE_WINDOW), "the update window")
        self.wait_started([OLD, NEW])
        self.assertEqual(self.phase(), "launching")
        self.assertIsNone(self.record("app-ready.json"))
        plan = self.record("install.json")
        self.assertEqual(list(self.restarted_apps().values()),
                         [["--update-resume", plan["token"], "--data", str(self.workspace),
                           "--update-cache", str(self.cache())]])

        # A second app of the same install root meanwhile only brings the first forward.
        second = subprocess.run(SHOP_USER + harness.launcher_command(
                                    self.root, ["--data", str(self.workspace)]),
                                env=self.environment(display=True, XDG_CACHE_HOME=str(
                                    self.folder / "cache")),
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                timeout=60)
        self.assertEqual((second.returncode, second.stdout, second.stderr), (0, "", ""))
        self.assertEqual(self.phase(), "launching")

        self.open_gate("new-ready")
        self.assertEqual(self.report("new-ready"), {"ok": True, "result": {"recorded": True}})
        harness.wait_until(lambda: self.phase() == "committed", "the commit")
        ready = self.record("app-ready.json")
        self.assertEqual((ready["token"], ready["version"]),
                         (self.record("install.json")["token"], NEW))
        self.assertEqual(self.queued_version("installed.json"), NEW)
        self.assertIsNone(self.record("pending.json"))
        harness.wait_until(lambda: not bridge.window_named(UPDATE_WINDOW),
                           "the update window to close by itself")
        harness.wait_until(lambda: not self.helpers(), "the helper to end")
        self.assertEqual(self.installed_version(), NEW)
        self.assertEqual(self.started(), [OLD, NEW])

    def test_a_new_version_that_never_reports_ready_is_rolled_back(self):
        self.hand_off(HELD_PAGE)
        self.wait_started([OLD, NEW])
        self.assert_rolled_back(NOT_READY)

    def test_a_new_version_that_ends_before_its_ready_report_is_rolled_back(self):
        self.hand_off(HELD_PAGE)
        self.wait_started([OLD, NEW])
        self.assertEqual(self.phase(), "launching")
        new_app = list(self.restarted_apps())
        self.assertEqual(len(new_app), 1, new_app)
        os.kill(new_app[0], signal.SIGKILL)
        self.assert_rolled_back(COULD_NOT_OPEN)


if __name__ == "__main__":
    unittest.main()


class UpdateCrash(UpdateCase):
    """The real update helper killed with SIGKILL before each step of a real update that
    another process can see (each rename it makes once it has taken over: the journal's
    phases, the staged files, the swap of _internal and the launcher, the commit's
    records), and every other process of the install root ended with it, as a power cut
    would; then the app is started again. An update cut short in an unfinished phase is
    recovered through a new helper and ends committed as the new version; one cut short
    before its journal or after its commit opens as it is. Either way the install root
    passes the package check as exactly one of the two versions."""

    def setUp(self):
        super().setUp()
        self.library = harness.preload_library("kill_at_rename")
        self.base = self.folder

    def fresh(self, name: str):
        """A folder of its own (home, workspace, update cache, install root) for one run."""
        self.folder = self.base / name
        self.home = self.folder / "home"
        self.home.mkdir(parents=True)
        self.workspace = self.folder / "Shop"
        self.use_root_copy()

    def update_killed_at(self, point: int | None) -> list[tuple[int, str, str]]:
        """Runs the update with the helper killed before its rename numbered point (none:
        not killed) and returns the renames it made, numbered."""
        renames = self.folder / "renames.txt"
        env = {"LD_PRELOAD": str(self.library), "TALVEK_TEST_RENAME_LOG": str(renames)}
        if point is not None:
            env["TALVEK_TEST_KILL_AT_RENAME"] = str(point)
        self.hand_off(STARTED_PAGE, **env)
        harness.wait_until(lambda: not self.helpers(), "the helper to end", 150)
        lines = renames.read_text().splitlines() if renames.exists() else []
        return [(int(number), source, target) for number, source, target in
                (line.split("\t") for line in lines)]

    def start_again(self) -> str:
        """Starts the app as the user would after the crash and returns the version that
        ends up installed."""
        before = self.phase()
        starts = len(self.started())
        self.launcher = self.start_launcher(
            ["--data", str(self.workspace)], display=True,
            TALVEK_TEST_SCRIPT=str(self.folder / "scenario.js"),
            XDG_CACHE_HOME=str(self.folder / "cache"))
        if before in (None, "committed", "rolled-back"):
            expected = NEW if before == "committed" else OLD
        else:
            # The start hands the unfinished update to a new helper and ends at once.
            self.assertEqual(self.launcher.wait(timeout=60), 0)
            harness.wait_until(lambda: self.phase() == "committed", "the recovered commit", 150)
            harness.wait_until(lambda: not self.helpers(), "the recovery helper to end", 60)
            expected = NEW
        harness.wait_until(lambda: self.started()[starts:] == [expected],
                           f"{expected} to open after the crash in phase {before}", 90)
        self.assertEqual(self.installed_version(), expected)
        return expected

    def test_a_helper_killed_before_any_step_recovers_to_exactly_one_version(self):
        self.fresh("whole")
        renames = self.update_killed_at(None)
        self.assertEqual(self.phase(), "committed")
        self.assertEqual(self.installed_version(), NEW)
        end_processes_from(self.root)
        journal = [number for number, _, target in renames if Path(target).name == "journal.json"]
        self.assertGreaterEqual(len(journal), 4, renames)  # its phases up to "committed"
        # Staging writes the package file by file: its first and last file stand for it.
        staged = [number for number, _, target in renames
                  if "/.talvek-update-stage/_internal/" in target]
        points = sorted({number for number, _, _ in renames} - set(staged[1:-1]))
        steps = ", ".join(f"{number} {Path(source).name}->{Path(target).name}"
                          for number, source, target in renames if number in points)
        print(f"\nupdate crash: {len(points)} kill points of {len(renames)} renames: {steps}",
              file=sys.stderr)
        outcomes = {}
        for point in points:
            with self.subTest(point=point, rename=renames[point - 1][1:]):
                self.fresh(f"point-{point}")
                done = self.update_killed_at(point)
                self.assertEqual(len(done), point - 1, "the helper was not killed there")
                end_processes_from(self.root)  # the new app too, when it had started
                outcomes[point] = self.start_again()
                end_processes_from(self.root)
                shutil.rmtree(self.folder, ignore_errors=True)
        print(f"update crash outcomes: {outcomes}", file=sys.stderr)
