"""An update cut short while its new version was starting, recovered for real by the 32-bit
Windows launcher under Wine (WoW64): the old launcher's next start finds the unfinished
journal, hands the queued release to its helper copy, and the helper rolls back what is
left, applies the update package that tools/make-update-package made again (staging, the
new launcher's package check, the swap with ReplaceFileW) and starts the new launcher with
its restart receipt. No WebView2 or Windows engine runtime exists here, so the new app
never gets as far as its interface's ready report: the test writes the ready record in
its place, as the new app would, with the new app's process id."""

import hashlib
import json
import os
import shutil
import subprocess
import tempfile
import time
import unittest
from pathlib import Path

import harness

OLD = "6.6.0"
NEW = "6.7.0"
APP = "TALVEK POS.exe"
HELPER = "TALVEK POS Update.exe"
UPDATE_WINDOW = "TALVEK POS · Installing update"
KEY = harness.REPOSITORY / "tools" / "dev-keys" / "update-signing.key"
COULD_NOT_OPEN = "The updated app could not open. The previous version was restored."


def sha256(path: Path) -> str:
    return hashlib.sha256(path.read_bytes()).hexdigest()


def wine(*args: str) -> subprocess.CompletedProcess:
    return subprocess.run([str(harness.REPOSITORY / "scripts" / "wine-run"), *args],
                          stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL, timeout=120)


def windows_processes() -> list[tuple[str, int, int]]:
    """Name, parent id and id of every process of the prefix."""
    listed = wine("wmic", "process", "get", "name,parentprocessid,processid")
    lines = listed.stdout.decode("utf-16", errors="replace").splitlines()[1:]
    found = []
    for line in lines:
        fields = line.rsplit(None, 2)
        if len(fields) == 3 and fields[1].isdigit() and fields[2].isdigit():
            found.append((fields[0], int(fields[1]), int(fields[2])))
    return found


def started_by(parent: int) -> list[int]:
    """The launchers that the process parent started."""
    return [pid for name, ppid, pid in windows_processes() if name == APP and ppid == parent]


def running(pid: int) -> bool:
    return any(found == pid for _, _, found in windows_processes())


def end_process(pid: int):
    wine("taskkill", "/f", "/pid", str(pid))


def end_process_trees(pids: set[int]):
    """Ends the processes and every process they started, and theirs."""
    processes = windows_processes()
    tree = set(pids)
    while True:
        more = {pid for _, parent, pid in processes if parent in tree} - tree
        if not more:
            break
        tree |= more
    for _, _, pid in processes:
        if pid in tree:
            end_process(pid)


ROOTS: dict[str, Path] = {}


def setUpModule():
    if harness.TARGET != "windows":
        raise unittest.SkipTest("the whole apply of a Windows update needs the 32-bit launcher")
    if not os.environ.get("DISPLAY") or not shutil.which("xdotool"):
        raise unittest.SkipTest("the update window needs a display and xdotool")
    ROOTS[OLD] = harness.pristine_root()
    ROOTS[NEW] = harness.pristine_root(f"TALVEK_VERSION={NEW}")
    archive = harness.work_folder() / f"recovery-pos-{NEW}.zip"
    subprocess.run([str(harness.REPOSITORY / "tools" / "make-update-package"), "--root",
                    str(ROOTS[NEW]), "--version", NEW, "--out", str(archive)], check=True,
                   stdout=subprocess.DEVNULL, timeout=600)
    ROOTS["archive"] = archive


# The install root of an update cut short in the phase "launching" or in the middle of
# "replacing": which of the swapped items are the new version's. The items the swap moved
# out are in the backup folder.
CUT_SHORT = {
    "launching": {"_internal": NEW, APP: NEW},
    "replacing": {"_internal": NEW, APP: OLD},
}


class InterruptedUpdateRecovery(unittest.TestCase):
    """The helper died while the update was under way; the journal is still unfinished."""

    def setUp(self):
        self.folder = Path(tempfile.mkdtemp(prefix="talvek-recovery-", dir=harness.work_folder()))
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.root = self.folder / "TALVEK POS"
        self.started: set[int] = set()  # the helpers and the apps they started
        self.addCleanup(self.end_update_processes)
        root_text = harness.windows_path(self.root)
        identity = hashlib.sha256(root_text.lower().encode()).hexdigest()[:32]
        self.cache = self.folder / "cache" / "TALVEK POS" / "updates" / identity
        self.cache.mkdir(parents=True)
        self.workspace = self.folder / "Shop"
        self.workspace.mkdir()

        release = self.cache / "release.zip"
        shutil.copyfile(ROOTS["archive"], release)
        envelope = json.loads(subprocess.run(
            [str(harness.REPOSITORY / "tools" / "talvek-sign"), "release", "--key", str(KEY),
             "--file", str(release), "--url", "https://127.0.0.1/release.zip", "--version",
             NEW, "--platform", "windows-amd64"],
            check=True, stdout=subprocess.PIPE, text=True, timeout=120).stdout)
        self.queued = {"envelope": envelope, "accepted": int(time.time() * 1000),
                       "root": root_text}
        self.write("pending.json", self.queued)

    def cut_short(self, phase: str):
        """Leaves the install root, the journal and the last plan as a helper killed in
        phase left them."""
        backup = self.root / ".talvek-update-backup"
        backup.mkdir(parents=True)
        for item, version in CUT_SHORT[phase].items():
            copy = shutil.copytree if item == "_internal" else shutil.copyfile
            copy(ROOTS[version] / item, self.root / item)
            if version == NEW:
                copy(ROOTS[OLD] / item, backup / item)
        root_text = harness.windows_path(self.root)
        earlier = "f" * 32
        self.write("journal.json", {"phase": phase, "root": root_text, "token": earlier,
                                    "version": NEW})
        # The plan of that hand-off names the old launcher, from which its helper was copied.
        self.write("install.json", {
            "root": root_text, "token": earlier, "helper_sha": sha256(ROOTS[OLD] / APP),
            "parent": 1, "args": self.app_args(), "dark": False})

    def app_args(self) -> list[str]:
        return ["--data", harness.windows_path(self.workspace), "--update-cache",
                harness.windows_path(self.cache)]

    def end_update_processes(self):
        end_process_trees(self.started)

    def write(self, name: str, record: dict):
        (self.cache / name).write_text(json.dumps(record))

    def record(self, name: str) -> dict | None:
        try:
            return json.loads((self.cache / name).read_text())
        except (FileNotFoundError, json.JSONDecodeError):
            return None

    def phase(self) -> str | None:
        return (self.record("journal.json") or {}).get("phase")

    def installed_version(self) -> str:
        checked = harness.json_line(harness.run(self.root, ["--verify-package"]).stdout)
        self.assertTrue(checked["ok"], checked)
        return checked["version"]

    def start_again(self) -> tuple[str, int]:
        """Starts the root's launcher as the user would; it hands the unfinished update to
        a helper copy of the old launcher and ends. Gives the new plan's token and the id
        of the new app the helper started."""
        errors = self.folder / "app-errors.txt"
        with open(errors, "w") as output:
            app = subprocess.Popen(harness.launcher_command(self.root, self.app_args()),
                                   stdin=subprocess.DEVNULL, stdout=output, stderr=output)
            self.assertEqual(app.wait(timeout=120), 0, errors.read_text())
        plan = self.record("install.json")
        token = plan["token"]
        self.assertNotEqual(token, "f" * 32)
        self.assertEqual(self.record("helper-ready.json"), {"token": token})
        self.assertEqual(sha256(self.cache / HELPER), sha256(ROOTS[OLD] / APP))
        helpers = [pid for name, parent, pid in windows_processes()
                   if name == HELPER and parent == plan["parent"]]
        self.assertEqual(len(helpers), 1, helpers)
        self.helper = helpers[0]
        self.started.add(self.helper)
        # Before the launch, the helper runs the staged launcher's package check.
        launching = {"phase": "launching", "root": harness.windows_path(self.root),
                     "token": token, "version": NEW}
        harness.wait_until(lambda: self.record("journal.json") == launching,
                           "the new version's launch", 150)
        started = harness.wait_until(lambda: started_by(self.helper), "the new version to start",
                                     60)
        self.assertEqual(len(started), 1, started)
        self.started.add(started[0])
        return token, started[0]

    def test_the_next_start_rolls_back_applies_the_release_again_and_commits(self):
        for phase in CUT_SHORT:
            with self.subTest(phase=phase):
                self.cut_short(phase)
                token, app = self.start_again()
                # The new launcher took the old one's place, which went to the backup folder.
                self.assertEqual(sha256(self.root / APP), sha256(ROOTS[NEW] / APP))
                self.assertEqual(sha256(self.root / ".talvek-update-backup" / APP),
                                 sha256(ROOTS[OLD] / APP))
                self.assertIsNone(self.record("app-ready.json"))

                self.write("app-ready.json", {"pid": app, "token": token, "version": NEW})
                harness.wait_until(lambda: self.phase() == "committed", "the commit", 60)
                self.assertEqual(self.record("installed.json"), self.queued)
                self.assertIsNone(self.record("pending.json"))
                harness.wait_until(lambda: not harness.find_window(UPDATE_WINDOW),
                                   "the update window to close by itself")
                harness.wait_until(lambda: not running(self.helper), "the helper to end")
                end_process_trees({app})
                self.assertEqual(self.installed_version(), NEW)
                # Next round: the same cache, a fresh install root.
                shutil.rmtree(self.root)
                for name in ("installed.json", "app-ready.json"):
                    (self.cache / name).unlink()
                self.write("pending.json", self.queued)

    def test_a_new_version_that_ends_before_its_ready_report_is_rolled_back_again(self):
        self.cut_short("launching")
        _, app = self.start_again()
        end_process(app)
        harness.wait_until(lambda: self.phase() == "rolled-back", "the rollback", 60)
        self.assertEqual(self.record("last-error.json")["error"], COULD_NOT_OPEN)
        self.assertEqual(self.record("failed-pending.json"), self.queued)
        self.assertIsNone(self.record("pending.json"))
        self.assertEqual(sha256(self.root / APP), sha256(ROOTS[OLD] / APP))
        self.assertEqual(self.installed_version(), OLD)

        # The window shows the error until the user closes it; then the helper reopens the
        # previous version and ends.
        window = harness.wait_until(lambda: harness.find_window(UPDATE_WINDOW),
                                    "the update window")
        self.assertEqual(started_by(self.helper), [])
        harness.ask_window_to_close(window)
        harness.wait_until(lambda: not running(self.helper), "the helper to end")
        self.assertEqual(len(started_by(self.helper)), 1, "the old version reopened")


if __name__ == "__main__":
    unittest.main()
