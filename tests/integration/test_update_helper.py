"""The update helper (--apply-pos-update) and the restart receipt (--update-resume), run
as real launcher processes against real update caches, in the order of their checks."""

import hashlib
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

HELPER = "TALVEK POS Update.exe"
TOKEN = "0123456789abcdef0123456789abcdef"
KEY = harness.REPOSITORY / "tools" / "dev-keys" / "update-signing.key"
VERSION = "6.6.0"  # this build's own version: the package is its own launcher again

PLAN = "Invalid update installation plan."
RECEIPT = "Invalid update restart receipt."


def sha256(path: Path) -> str:
    return hashlib.sha256(path.read_bytes()).hexdigest()


def native(path: Path) -> str:
    return harness.windows_path(path) if harness.WINDOWS else str(path)


def cache_identity(root: Path) -> str:
    """The update cache's folder name: the first 16 bytes of the SHA-256 of the root's
    path, lower-cased."""
    return hashlib.sha256(native(root).lower().encode()).hexdigest()[:32]


def elevated() -> bool:
    return not harness.WINDOWS and os.geteuid() == 0


class UpdateCacheCase(unittest.TestCase):
    """A copy of the install root and its update cache, bound by the helper's fourth
    argument (the same binding the app passes)."""

    def setUp(self):
        self.root = harness.copy_root()
        self.addCleanup(shutil.rmtree, self.root.parent, True)
        self.cache = self.root.parent / "cache" / "TALVEK POS" / "updates" / cache_identity(
            self.root)
        self.cache.mkdir(parents=True)

    def write(self, name: str, record: dict):
        (self.cache / name).write_text(json.dumps(record))

    def read(self, name: str) -> dict:
        return json.loads((self.cache / name).read_text())

    def plan(self, app: int, **changes):
        record = {"root": native(self.root), "token": TOKEN, "helper_sha": "0" * 64,
                  "parent": app, "args": ["--data", native(self.root.parent / "shop"),
                                             "--update-cache", native(self.cache)],
                  "dark": False}
        record.update(changes)
        self.write("install.json", {k: v for k, v in record.items() if v is not None})

    def place_helper(self, extra: bytes = b"") -> Path:
        """The helper copy in the cache: the launcher itself, with extra bytes after its
        end (which neither ELF nor PE loaders read) to make it a different file."""
        helper = self.cache / HELPER
        helper.write_bytes((self.root / harness.LAUNCHER).read_bytes() + extra)
        helper.chmod(0o755)
        return helper

    def queue_release(self, package_root: Path, setup_format: str | None = None):
        """A signed release of the package made from package_root, queued as the
        downloader leaves it: release.zip and pending.json. With setup_format, the release
        is signed as a setup of that format whose setup is the download itself."""
        archive = self.cache / "release.zip"
        subprocess.run([sys.executable, str(harness.REPOSITORY / "tools" / "make-update-package"),
                        "--root", str(package_root), "--version", VERSION, "--stored",
                        "--out", str(archive)], check=True, stdout=subprocess.DEVNULL,
                       timeout=600)
        platform = "windows-amd64" if harness.WINDOWS else "linux-amd64"
        signed = subprocess.run(
            [str(harness.REPOSITORY / "tools" / "talvek-sign"), "release",
             "--key", str(KEY), "--file", str(archive), "--url",
             "https://127.0.0.1/release.zip", "--version", VERSION, "--platform", platform,
             *(["--format", setup_format] if setup_format else [])],
            check=True, stdout=subprocess.PIPE, text=True, timeout=120).stdout
        self.write("pending.json", {"envelope": json.loads(signed),
                                    "accepted": int(time.time() * 1000),
                                    "root": native(self.root)})

    def helper(self, program: Path, args: list[str], **options) -> str:
        """Runs program in the helper mode into its message box; gives the box's text."""
        status, text, _ = harness.run_to_message_box(
            self.root, ["--apply-pos-update", *args], title="TALVEK POS update",
            program=program, **options)
        self.assertEqual(status, 0)
        return text

    def helper_args(self, parent: int, token: str = TOKEN) -> list[str]:
        return [native(self.root), token, str(parent), native(self.cache)]


class HelperChecks(UpdateCacheCase):
    def test_arguments_parent_binding_and_plan(self):
        launcher = self.root / harness.LAUNCHER
        # The helper's real parent on Linux; under Wine the helper runs elevated, which
        # lets it name any parent.
        me = os.getpid()
        for args in ([], ["a", "b"], ["a", "b", "c", "d", "e"]):
            with self.subTest(args=args):
                self.assertEqual(self.helper(launcher, args),
                                 "Invalid private update installer invocation.")
        for parent in ("", "x1", "-1", "4294967296", " 1"):
            with self.subTest(parent=parent):
                self.assertEqual(self.helper(launcher, [native(self.root), TOKEN, parent]),
                                 "Installer parent binding failed.")

        self.assertEqual(self.helper(launcher, self.helper_args(me)), PLAN, "no plan")
        short = TOKEN[:31]
        plans = [
            (dict(token=short), short),  # plan and argument agree, but 31 characters
            (dict(token=TOKEN.replace("0", "f")), TOKEN),
            (dict(parent=me + 1), TOKEN),
            (dict(root=native(self.root.parent)), TOKEN),
            (dict(args=["--data"]), TOKEN),
            (dict(args=["--demo"]), TOKEN),
        ]
        for changes, token in plans:
            with self.subTest(plan=changes):
                self.plan(me, **changes)
                self.assertEqual(self.helper(launcher, self.helper_args(me, token)), PLAN)

        # Everything agrees, but the helper runs from the install root, not its copy.
        self.plan(me)
        self.assertEqual(self.helper(launcher, self.helper_args(me)),
                         "Invalid update helper location.")
        helper = self.place_helper()
        self.assertEqual(self.helper(helper, self.helper_args(me)),
                         "Update helper integrity failed.")

    @unittest.skipUnless(elevated(), "starting the helper as another user needs root")
    def test_a_helper_that_is_not_elevated_must_be_started_by_the_named_parent(self):
        # The root's folders must be open to the user the helper runs as.
        for folder in (self.root.parent, self.root):
            folder.chmod(0o755)
        text = self.helper(self.root / harness.LAUNCHER, self.helper_args(1), user=65534,
                           group=65534, extra_groups=[])
        self.assertEqual(text, "Installer parent binding failed.")

    @unittest.skipIf(harness.WINDOWS, "a Windows update package needs the 32-bit launcher")
    def test_the_starting_app_must_be_the_verified_launcher_of_the_root(self):
        me = os.getpid()
        helper = self.place_helper()
        self.plan(me, helper_sha=sha256(helper))
        self.queue_release(self.root)
        # The test itself started this helper: it is not the root's launcher.
        self.assertEqual(self.helper(helper, self.helper_args(me)),
                         "Installer parent image mismatch.")

    @unittest.skipUnless(elevated(), "only an elevated helper may name a parent that did not "
                         "start it")
    def test_parent_integrity_and_the_user_behind_it(self):
        # The app: the root's launcher, kept running by its engine mode.
        workspace = self.root.parent / "shop"
        workspace.mkdir()
        app = subprocess.Popen(harness.launcher_command(
            self.root, ["--internal-engine", "--data", str(workspace)]),
            stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            env=harness.quiet_environment())
        self.addCleanup(app.wait)
        self.addCleanup(app.stdin.close)
        home = {"HOME": str(self.root.parent)}

        # A helper copy other than the running app: trusted only when the package
        # names the app's digest for TALVEK POS.exe, as when the app already is the new
        # version after an update cut short.
        helper = self.place_helper(b"\0helper")
        self.plan(app.pid, helper_sha=sha256(helper), user_sid="1000", user_env=home)
        other = self.root.parent / "other-version"
        shutil.copytree(self.root, other)
        with open(other / harness.LAUNCHER, "ab") as launcher:
            launcher.write(b"\0other")
        self.queue_release(other)
        self.assertEqual(self.helper(helper, self.helper_args(app.pid)),
                         "Installer parent integrity mismatch.")

        # For a setup release, the state record the setup kept vouches for the pair of
        # the helper's and the app's digests, and for nothing else.
        self.queue_release(self.root, "inno-setup")
        kept = self.root / ".talvek-setup-backup"
        kept.mkdir()
        launcher_sha, helper_sha = sha256(self.root / harness.LAUNCHER), sha256(helper)
        self.plan(app.pid, helper_sha=helper_sha, user_sid="1000",
                  user_env={"HOME": "relative"})
        states = [
            (None, "Installer parent integrity mismatch."),
            (f"{VERSION} {launcher_sha} {'0' * 64}", "Installer parent integrity mismatch."),
            (f"6.7.0 {launcher_sha} {helper_sha}", "Installer parent integrity mismatch."),
            (f"{VERSION} {launcher_sha} {helper_sha}",
             "The original user's profile locations are invalid."),
        ]
        for state, expected in states:
            with self.subTest(state=state):
                if state is not None:
                    (kept / "setup-state.txt").write_text(state + "\n")
                self.assertEqual(self.helper(helper, self.helper_args(app.pid)), expected)
        shutil.rmtree(kept)

        self.queue_release(self.root)
        cases = [
            # Past every check of the processes: the user comes next.
            (dict(user_env={"HOME": "relative"}), "The original user's profile locations "
             "are invalid."),
            (dict(user_env={"HOME": str(self.root), "PATH": "/usr/bin"}),
             "The original user's profile locations are invalid."),
            (dict(), "The original Windows user does not match the update plan."),
            # The app runs as root here: there is no ordinary user to reopen it as.
            (dict(user_sid="0"), "The original user's ordinary Windows token could not be "
             "retained."),
        ]
        for changes, expected in cases:
            with self.subTest(plan=changes):
                self.plan(app.pid, **{"helper_sha": sha256(helper), "user_sid": "1000",
                                      "user_env": home, **changes})
                self.assertEqual(self.helper(helper, self.helper_args(app.pid)), expected)
        self.assertFalse((self.cache / "helper-ready.json").exists())
        self.assertIsNone(app.poll(), "the app is left running")


@unittest.skipUnless(elevated() and os.environ.get("DISPLAY") and shutil.which("xdotool"),
                     "needs root (the app runs as another user), a display and xdotool")
class HelperWindow(UpdateCacheCase):
    """A helper that passes every check takes over from an app of another user and then
    works in its window."""

    def test_an_app_that_stays_open_fails_the_update_cleanly(self):
        for folder in (self.root.parent, self.root):
            folder.chmod(0o755)
        workspace = self.root.parent / "shop"
        workspace.mkdir(mode=0o777)
        workspace.chmod(0o777)
        # The app: the root's launcher as the user nobody, kept running by its engine mode.
        app = subprocess.Popen(harness.launcher_command(
            self.root, ["--internal-engine", "--data", str(workspace)]),
            stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            env=harness.quiet_environment(), user=65534, group=65534, extra_groups=[])
        self.addCleanup(app.wait)
        self.addCleanup(app.stdin.close)
        helper = self.place_helper()
        self.plan(app.pid, helper_sha=sha256(helper), user_sid="65534",
                  user_env={"HOME": str(self.root.parent)})
        self.queue_release(self.root)
        release_sha = sha256(self.cache / "release.zip")

        run = subprocess.Popen(harness.launcher_command(
            self.root, ["--apply-pos-update", *self.helper_args(app.pid)], program=helper),
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
            env=harness.quiet_environment(DISPLAY=os.environ["DISPLAY"]))
        self.addCleanup(lambda: run.poll() is None and run.kill())
        harness.wait_until(lambda: (self.cache / "helper-ready.json").exists(),
                           "the helper's confirmation")
        self.assertEqual(self.read("helper-ready.json"), {"token": TOKEN})

        # The app does not close: after 30 seconds the window shows why, until the user
        # dismisses it (Enter is ignored while the work runs).
        def dismissed():
            window = harness.find_window("Installing update")
            if window:
                subprocess.run(["xdotool", "windowfocus", "--sync", window])
                subprocess.run(["xdotool", "key", "--window", window, "Return"])
            return run.poll() is not None
        harness.wait_until(dismissed, "the helper's end", seconds=120)
        out, err = run.communicate()
        self.assertEqual(run.returncode, 0, err)
        self.assertEqual(err, "")

        self.assertEqual(self.read("last-error.json"), {
            "error": "The current POS window is still open. Reopen the app to retry the update.",
            "version": VERSION, "sha256": release_sha})
        # No journal: nothing was changed, so the queued update is set aside and the
        # previous version reopened; the download itself stays.
        self.assertFalse((self.cache / "pending.json").exists())
        self.assertIn("envelope", self.read("failed-pending.json"))
        self.assertTrue((self.cache / "release.zip").exists())
        self.assertIsNone(app.poll())


class RestartReceipt(UpdateCacheCase):
    """The updated app started with --update-resume: the receipt must match the plan and
    a journal that is "launching" this version, and the app's parent must be the helper
    copy whose digest the plan names."""

    def journal(self, **changes):
        record = {"root": native(self.root), "token": TOKEN, "version": VERSION,
                  "phase": "launching"}
        record.update(changes)
        self.write("journal.json", record)

    def app_args(self, receipt: str = TOKEN) -> list[str]:
        return ["--update-resume", receipt, "--update-cache", native(self.cache), "--data",
                native(self.root.parent / "shop")]

    def refusal(self, receipt: str = TOKEN) -> str:
        """The app started with the receipt, into its update message box."""
        _, text, _ = harness.run_to_message_box(self.root, self.app_args(receipt),
                                                title="TALVEK POS update")
        return text

    def resume_from(self, parent_program: Path) -> str:
        """The app started by a shell copied to parent_program (so that it is the app's
        parent); gives the app's error output, where its message boxes go."""
        # The trailing command keeps the shell from replacing itself with the app.
        command = [str(parent_program), "-c", '"$0" "$@"; true',
                   str(self.root / harness.LAUNCHER), *self.app_args()]
        return subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              text=True, env=harness.quiet_environment(), timeout=120).stderr

    def test_receipt_plan_and_journal_must_agree(self):
        self.plan(1)
        for changes, receipt in [
            (dict(phase="committed"), TOKEN),
            (dict(phase="replacing"), TOKEN),
            (dict(version="6.7.0"), TOKEN),
            (dict(token=TOKEN.replace("a", "b")), TOKEN),
            (dict(root=native(self.root.parent)), TOKEN),
            (dict(), TOKEN.replace("a", "b")),
        ]:
            with self.subTest(journal=changes, receipt=receipt):
                self.journal(**changes)
                self.assertEqual(self.refusal(receipt), RECEIPT)
        (self.cache / "journal.json").unlink()
        self.assertEqual(self.refusal(), RECEIPT)

    def test_the_app_must_be_started_by_the_verified_helper_copy(self):
        self.journal()
        self.plan(1)
        if harness.WINDOWS:
            # Started from a Linux process, the app's recorded parent is no Windows
            # process that can be opened: the system's error is shown instead.
            self.assertEqual(self.refusal(), "Invalid parameter.")
        else:
            self.assertEqual(self.refusal(), "Update restart parent is invalid.")
        if harness.WINDOWS:
            self.skipTest("the helper copy stands in as a shell on Linux only")
        shell = self.cache / HELPER
        shutil.copyfile("/bin/sh", shell)
        shell.chmod(0o755)
        self.assertEqual(self.resume_from(shell),
                         "TALVEK POS update: Update restart installer is invalid.\n")
        # Accepted: the app goes on with its start (here to the window, which needs a
        # display), past every box of the update.
        self.plan(1, helper_sha=sha256(shell))
        shown = self.resume_from(shell)
        self.assertTrue(shown.startswith("TALVEK POS: "), shown)
        self.assertFalse((self.cache / "app-ready.json").exists(),
                         "nothing is ready before the interface says so")


if __name__ == "__main__":
    unittest.main()
