"""Start-up after an update was cut short: the real launcher finds the unfinished journal
in its update cache and hands the queued release back to an update helper, which it
refuses to do when the last install plan does not vouch for the launcher."""

import hashlib
import json
import os
import subprocess
import time
import unittest
from pathlib import Path

import harness
from harness import DesktopCase

SIGN = harness.REPOSITORY / "tools" / "talvek-sign"
DEVELOPMENT_KEY = harness.REPOSITORY / "tools" / "dev-keys" / "update-signing.key"
PLATFORM = "windows-amd64" if harness.WINDOWS else "linux-amd64"


def root_text(root: Path) -> str:
    return harness.windows_path(root) if harness.WINDOWS else os.path.realpath(root)


def cache_identity(root: Path) -> str:
    """The update cache folder name of an install root: the first 16 bytes of the SHA-256
    of its clean absolute path in lower case."""
    return hashlib.sha256(root_text(root).lower().encode()).hexdigest()[:32]


class InterruptedUpdate(DesktopCase):
    def queue_release(self, cache: Path, version: str):
        issued = int(time.time() * 1000)
        payload = self.folder / "manifest.json"
        payload.write_text(json.dumps(
            {"purpose": "talvek-update", "v": 1, "product": "POS", "platform": PLATFORM,
             "issued": issued,
             "release": {"version": version, "sha256": "c" * 64, "bytes": 4096,
                         "url": "https://downloads.example.com/pos.zip", "required": False,
                         "published": issued - 1000}}))
        envelope = json.loads(subprocess.run(
            [str(SIGN), "manifest", "--key", str(DEVELOPMENT_KEY), str(payload)], check=True,
            stdout=subprocess.PIPE, text=True).stdout)
        (cache / "pending.json").write_text(json.dumps(
            {"accepted": issued, "envelope": envelope, "root": root_text(self.root)}))
        (cache / "release.zip").write_bytes(b"z" * 4096)

    def test_a_launcher_the_last_plan_does_not_name_is_not_handed_on(self):
        cache = self.folder / "cache" / "TALVEK POS" / "updates" / cache_identity(self.root)
        cache.mkdir(parents=True)
        (cache / "journal.json").write_text(json.dumps(
            {"phase": "replacing", "root": root_text(self.root), "token": "a" * 32,
             "version": "6.7.0"}))
        self.queue_release(cache, "6.7.0")
        binding = harness.windows_path(cache) if harness.WINDOWS else str(cache)

        status, text, _ = harness.run_to_message_box(self.root, ["--update-cache", binding],
                                                     title="TALVEK POS update")
        self.assertEqual((status, text), (0, "Interrupted update recovery identity is invalid."))
        self.assertFalse((cache / "TALVEK POS Update.exe").exists())

        if harness.WINDOWS:
            return  # no Windows engine runtime exists on this machine to start up further
        # An update at rest leaves the start-up alone: it goes on to open the workspace.
        (cache / "journal.json").write_text(json.dumps(
            {"phase": "committed", "root": root_text(self.root), "token": "a" * 32,
             "version": "6.7.0"}))
        workspace = self.folder / "Shop"
        done = harness.run(self.root, ["--update-cache", binding, "--data",
                                       self.data_argument(workspace)],
                           env=self.environment(TALVEK_TEST_STATE_ERROR="Opened."))
        self.assertEqual(done.stderr, "TALVEK POS: Opened.\n")
        self.assertEqual((workspace / "startup-stage.txt").read_text(), "Loading application")

    @unittest.skipIf(harness.WINDOWS, "the copy is swapped by a library preloaded on Linux")
    def test_a_helper_copy_swapped_after_its_verification_is_not_started(self):
        """Someone who may write the update cache replaces the verified helper copy just
        before the application opens and locks it to start it."""
        cache = self.folder / "cache" / "TALVEK POS" / "updates" / cache_identity(self.root)
        cache.mkdir(parents=True)
        launcher = (self.root / harness.LAUNCHER).read_bytes()
        (cache / "install.json").write_text(json.dumps(
            {"root": root_text(self.root), "token": "a" * 32,
             "helper_sha": hashlib.sha256(launcher).hexdigest(), "parent": 1, "args": [],
             "dark": False, "user_env": {}, "user_sid": str(os.getuid())}))
        journal = json.dumps({"phase": "replacing", "root": root_text(self.root),
                              "token": "a" * 32, "version": "6.7.0"})
        (cache / "journal.json").write_text(journal)
        self.queue_release(cache, "6.7.0")
        library = harness.preload_library("swap_helper_copy")
        # Opens of the copy: the look for one to reuse (there is none), its verification
        # once placed, and the open that locks it for the start.
        cases = {
            "content": "The locked installer copy did not pass verification: Update "
                       "verification failed. The download was not installed.",
            "link": "The verified installer copy could not be locked: Linked or unreadable "
                    f"application file: {cache / 'TALVEK POS Update.exe'}",
        }
        for swap, message in cases.items():
            with self.subTest(swap=swap):
                for leftover in cache.glob("TALVEK POS Update.exe*"):
                    leftover.unlink()
                env = harness.quiet_environment(LD_PRELOAD=str(library), TALVEK_TEST_SWAP=swap,
                                                TALVEK_TEST_SWAP_AT_OPEN="3")
                status, text, _ = harness.run_to_message_box(
                    self.root, ["--update-cache", str(cache)], title="TALVEK POS update",
                    env=env)
                self.assertEqual(status, 0)
                self.assertEqual(text, message)
                # No helper was started: nothing confirmed, the update stays where it was.
                self.assertFalse((cache / "helper-ready.json").exists())
                self.assertEqual((cache / "journal.json").read_text(), journal)
                self.assertTrue((cache / "pending.json").exists())


if __name__ == "__main__":
    unittest.main()
