"""The whole update of an install root that its user cannot change, for real: the app
runs as nobody, the install root belongs to root, so the app asks for administrator
approval through the elevation command and the update helper runs as root; it applies
the update and reopens the new version as nobody, never as root.

/usr/bin/pkexec cannot ask anybody here (no polkit daemon, no system bus, no session
agent), so the old version's install root is built with the elevation command
test_tools/elevate_as_root.c, which keeps pkexec's contract: it runs the program as root
with a clean environment, and exits with 126 as a dismissed prompt does."""

import os
import subprocess
import unittest
from pathlib import Path

import harness
import online_fixture
import test_bridge as bridge
import test_update_install as install
from test_update_install import NEW, OLD, UPDATE_WINDOW, UpdateCase, READY_AT_GATE

NOBODY = 65534
ELEVATE = harness.work_folder() / "elevate_as_root"
DECLINED_TITLE = "Update could not start"
ELEVATED_ROOT: Path | None = None
SERVICE = online_fixture.localService("update-elevated-test", 18463, 18464)


def install_elevation_command():
    """Builds the elevation command setuid root, runnable by the launcher's group only."""
    built = ELEVATE.with_suffix(".new")
    subprocess.run(["cc", "-O1", "-Wall", "-o", str(built),
                    str(Path(__file__).parent / "test_tools" / "elevate_as_root.c")], check=True)
    os.chown(built, 0, NOBODY)
    os.chmod(built, 0o4750)
    os.replace(built, ELEVATE)


def setUpModule():
    global ELEVATED_ROOT
    if os.geteuid() != 0:
        raise unittest.SkipTest("the elevated update needs the tests to run as root")
    install_elevation_command()
    ELEVATED_ROOT = install.serve_update(SERVICE, "update-elevated", "--setting",
                                         f"TALVEK_ELEVATION_COMMAND={ELEVATE}")


def tearDownModule():
    SERVICE.stop()
    ELEVATE.unlink(missing_ok=True)


def ids(pid: int) -> dict[str, list[int]]:
    """The real, effective, saved and file system user and group ids of a process, and its
    supplementary groups (sorted)."""
    found = {}
    for line in (Path("/proc") / str(pid) / "status").read_text().splitlines():
        name, _, values = line.partition(":")
        if name in ("Uid", "Gid", "Groups"):
            found[name] = [int(value) for value in values.split()]
    found["Groups"].sort()
    return found


def owned_by_others(folder: Path, owner: int) -> list[str]:
    return [str(path) for path in [folder, *folder.rglob("*")]
            if path.lstat().st_uid != owner]


class ElevatedUpdate(UpdateCase):
    def use_root_copy(self):
        """A copy of the elevated old version's install root that belongs to root; the
        rest of the test's folder (home, workspace, update cache) belongs to nobody."""
        self.root = self.folder / "TALVEK POS"
        subprocess.run(["cp", "-a", str(ELEVATED_ROOT), str(self.root)], check=True)
        subprocess.run(["chown", "-R", f"{NOBODY}:{NOBODY}", str(self.folder)], check=True)
        subprocess.run(["chown", "-R", "0:0", str(self.root)], check=True)
        self.root.chmod(0o755)
        self.addCleanup(install.end_processes_from, self.folder)

    def test_an_approved_update_runs_the_helper_as_root_and_reopens_the_app_as_the_user(self):
        self.hand_off(READY_AT_GATE)
        harness.wait_until(lambda: bridge.window_named(UPDATE_WINDOW), "the update window")
        self.wait_started([OLD, NEW])
        helpers = self.helpers()
        self.assertEqual(len(helpers), 1, helpers)
        self.assertEqual(ids(helpers[0])["Uid"], [0, 0, 0, 0])
        apps = list(self.restarted_apps())
        self.assertEqual(len(apps), 1, apps)
        # The user's groups as a login gives them, not root's.
        self.assertEqual(ids(apps[0]), {"Uid": [NOBODY] * 4, "Gid": [NOBODY] * 4,
                                        "Groups": sorted(os.getgrouplist("nobody", NOBODY))})

        self.open_gate("new-ready")
        self.assertEqual(self.report("new-ready"), {"ok": True, "result": {"recorded": True}})
        harness.wait_until(lambda: self.phase() == "committed", "the commit")
        harness.wait_until(lambda: not self.helpers(), "the helper to end")
        self.assertEqual(self.installed_version(), NEW)
        self.assertEqual(self.queued_version("installed.json"), NEW)
        self.assertIsNone(self.record("pending.json"))
        self.assertEqual(self.started(), [OLD, NEW])
        # What the root helper wrote for the user stays the user's, and the install root
        # stays root's: the user can read the first and change nothing in the second.
        self.assertEqual(owned_by_others(self.folder / "cache", NOBODY), [])
        self.assertEqual(owned_by_others(self.root, 0), [])

    def test_a_declined_approval_keeps_the_download_and_the_old_version(self):
        self.open(install.OLD_PAGE, TALVEK_TEST_DECLINE_APPROVAL="1")
        self.assertEqual(self.report("downloaded")["result"]["updater"]["stage"], "ready")
        self.open_gate("install")
        self.assertEqual(self.report("install"), {"ok": True, "result": {"preparing": True}})
        message = harness.wait_until(lambda: bridge.window_named(DECLINED_TITLE),
                                     "the message that the update could not start")
        self.assertIsNone(self.launcher.poll())
        self.assertEqual(self.queued_version("pending.json"), NEW)
        self.assertIsNone(self.record("helper-ready.json"))
        self.assertEqual(self.helpers(), [])
        bridge.dismiss_native_message(message)
        harness.wait_until(lambda: not bridge.window_named(DECLINED_TITLE),
                           "the message to close")
        self.assertIsNone(self.launcher.poll())
        self.assertEqual(self.installed_version(), OLD)
        self.assertEqual(self.queued_version("pending.json"), NEW)


if __name__ == "__main__":
    unittest.main()
