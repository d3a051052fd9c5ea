"""A whole update of an installed launcher, for real: the installed 6.6.0 launcher (built
from this repository with the key and the addresses of a local online service) finds
6.7.0 offered by nginx (scripts/online-service), downloads the update package that
tools/make-update-package made of a 6.7.0 install root, and the page asks for the
install; the update helper takes over, the old app ends, the helper swaps the install
root and starts the new app with its restart receipt, and commits once the new
interface reports ready, or rolls back and reopens the old version.

The page of both versions runs the script the test hands to the engine (see
test_bridge); every start reports its version as "started"."""

import json
import os
import signal
import subprocess
import tempfile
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
# The launcher's refusal while this build has no update helper or restart receipt.
UNSUPPORTED = "This TALVEK POS build cannot apply updates."

# Reports the version, then (the old version) checks for the update, waits for its
# download, waits at the gate "install" and asks for the install.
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
    await page.report('install', await page.send('updates-install'));
"""

# The page of the updated app: holds its ready report back, reports its version and then
# (READY_AT_GATE) sends the ready report once the gate "new-ready" opens.
HELD_PAGE = """
    page.holdReady = true;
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


@unittest.skipUnless(bridge.DISPLAY_READY, "the Linux window needs a display and xdotool")
class UpdateInstall(bridge.BridgeCase):
    @classmethod
    def setUpClass(cls):
        cls.service = online_fixture.localService("update-test", SERVICE_PORT, SILENT_PORT)
        try:
            options = cls.service.start()
            cls.old_root = harness.scripted_engine_root(
                bridge.INTERFACE, "update-old", bridge.ENGINE, *options)
            missing = missing_pieces(cls.old_root)
            if missing:
                raise unittest.SkipTest(f"this build lacks {' and '.join(missing)}")
            new_root = harness.scripted_engine_root(
                bridge.INTERFACE, "update-new", bridge.ENGINE, *options,
                "--setting", f"TALVEK_VERSION={NEW}")
            archive = harness.work_folder() / f"pos-{NEW}.zip"
            subprocess.run([str(harness.REPOSITORY / "tools" / "make-update-package"),
                            "--root", str(new_root), "--version", NEW, "--out", str(archive)],
                           check=True, stdout=subprocess.DEVNULL)
            cls.service.serve_release(archive, NEW)
            now = online_fixture.now_millis()
            cls.service.publish("v3/config/POS", cls.service.sign(
                "support", {"purpose": "talvek-public-config", "v": 2, "product": "POS",
                            "revision": 1, "updated": now, "settings": {}},
                harness.work_folder()))
        except BaseException:
            cls.service.stop()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.service.stop()

    def setUp(self):
        super().setUp()
        # The update changes the install root: each test updates a copy of its own.
        self.root = self.folder / "TALVEK POS"
        subprocess.run(["cp", "-a", str(self.old_root), str(self.root)], check=True)
        self.addCleanup(end_processes_from, self.root)

    # What the test sees.

    def cache(self) -> Path:
        """The install root's update cache."""
        return next((self.folder / "cache" / "TALVEK POS" / "updates").iterdir())

    def record(self, name: str) -> dict | None:
        try:
            return json.loads((self.cache() / name).read_text())
        except (FileNotFoundError, StopIteration, json.JSONDecodeError):
            return None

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

    # The update up to the hand-off.

    def hand_off(self, new_page: str):
        """Opens the old version, lets it download the offered release and ask for the
        install; the new version's page will run new_page. Returns once the old app ended."""
        self.open(OLD_PAGE)
        downloaded = self.report("downloaded")
        self.assertTrue(downloaded["ok"], downloaded)
        self.assertEqual(downloaded["result"]["updater"]["stage"], "ready", downloaded)
        self.assertEqual(downloaded["result"]["available_version"], NEW)
        self.assertEqual(self.record("pending.json")["version"], NEW)
        (self.folder / "scenario.js").write_text(new_page)
        self.open_gate("install")
        self.assertEqual(self.report("install"), {"ok": True, "result": {"preparing": True}})
        self.assertEqual(self.launcher.wait(timeout=60), 0)
        self.assertEqual(self.record("helper-ready.json")["token"],
                         self.record("install.json")["token"])

    def close_update_window(self) -> str:
        window = harness.wait_until(lambda: bridge.window_named(UPDATE_WINDOW),
                                    "the update window")
        harness.ask_window_to_close(window)
        harness.wait_until(lambda: not bridge.window_named(UPDATE_WINDOW),
                           "the update window to close")
        return window

    def assert_rolled_back(self, error: str):
        """The helper restored the old version, recorded why and reopened it."""
        harness.wait_until(lambda: self.phase() == "rolled-back", "the rollback", 150)
        self.assertEqual(self.record("last-error.json")["error"], error)
        self.assertEqual(self.record("last-error.json")["version"], NEW)
        self.assertEqual(self.record("failed-pending.json")["version"], NEW)
        self.assertIsNone(self.record("installed.json"))
        # The window shows the error until the user closes it; then the old version opens.
        self.close_update_window()
        self.wait_started([OLD, NEW, OLD])
        harness.wait_until(lambda: not self.helpers(), "the helper to end")
        self.assertEqual(self.installed_version(), OLD)

    def test_the_new_version_takes_the_old_ones_place_and_commits_on_its_ready_report(self):
        self.hand_off(READY_AT_GATE)
        self.assertIn(self.phase(), ("preparing", "replacing", "launching"))
        self.assertTrue(bridge.window_named(UPDATE_WINDOW))
        self.wait_started([OLD, NEW])
        self.assertEqual(self.phase(), "launching")
        self.assertIsNone(self.record("app-ready.json"))

        # A second app of the same install root meanwhile only brings the first forward.
        second = subprocess.run(harness.launcher_command(self.root, ["--data",
                                                                     str(self.workspace)]),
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
        self.assertEqual(self.record("installed.json")["version"], NEW)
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
        new_app = [pid for pid in processes_from(self.root)
                   if "--update-resume" in (Path("/proc") / str(pid) / "cmdline").read_bytes()
                   .decode(errors="replace").split("\0")]
        self.assertEqual(len(new_app), 1, new_app)
        os.kill(new_app[0], signal.SIGKILL)
        self.assert_rolled_back(COULD_NOT_OPEN)


if __name__ == "__main__":
    unittest.main()
