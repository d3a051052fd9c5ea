"""The package check of a full-size package (the real package's file count) under the
open-file limits of a stock Linux desktop. The launcher keeps every verified file open."""

import os
import resource
import shutil
import subprocess
import sys
import unittest

import harness

STOCK_SOFT_LIMIT = 1024
# Generous for the checks below, where a stock hard limit is usually far higher.
FULL_LIMIT = 4096


def synthetic_root():
    """Built once per run, with the launcher of the sources under test."""
    out = harness.work_folder() / "synthetic-full-size"
    shutil.rmtree(out, ignore_errors=True)
    built = subprocess.run(
        [sys.executable, str(harness.REPOSITORY / "tools" / "make-synthetic-package"),
         "--out", str(out), "--bytes", "30000000", "--target", harness.TARGET],
        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if built.returncode != 0:
        raise RuntimeError(f"make-synthetic-package failed:\n{built.stdout}")
    return out


@unittest.skipIf(harness.WINDOWS, "the open-file limit is a Linux process limit")
class OpenFileLimit(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        hard = resource.getrlimit(resource.RLIMIT_NOFILE)[1]
        if hard != resource.RLIM_INFINITY and hard < FULL_LIMIT:
            raise unittest.SkipTest(f"needs a hard open-file limit of {FULL_LIMIT}")
        cls.root = synthetic_root()
        cls.files = sum(1 for p in (cls.root / "_internal").rglob("*") if p.is_file())

    def check(self, soft: int, hard: int, pass_fds=(), args=("--verify-package",)):
        command = ["prlimit", f"--nofile={soft}:{hard}", "--",
                   *harness.launcher_command(self.root, list(args))]
        return subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                              env=harness.quiet_environment(), pass_fds=pass_fds, timeout=300)

    def test_a_stock_soft_limit_is_raised_to_the_hard_limit(self):
        done = self.check(STOCK_SOFT_LIMIT, FULL_LIMIT)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stdout, harness.compact_json_line(
            {"commercial": True, "files": self.files, "ok": True, "version": "6.6.0"}))

    def test_a_hard_limit_too_low_names_the_limit(self):
        needed = self.files + 256
        for limit in (STOCK_SOFT_LIMIT, needed - 1):
            with self.subTest(limit=limit):
                done = self.check(limit, limit)
                self.assertEqual(done.returncode, 1, done.stderr)
                self.assertEqual(done.stdout, harness.compact_json_line({
                    "commercial": True, "ok": False,
                    "error": f"The limit on open files ({limit}) is too low: TALVEK POS keeps "
                             f"its {self.files} application files open and needs a limit of at "
                             f"least {needed}. Raise the open-file limit (ulimit -n) and start "
                             f"TALVEK POS again."}))

    def test_a_normal_start_shows_the_limit_alone(self):
        # Not the integrity box, whose advice (extract the package again) would not help.
        # The window process of Linux holds no WebView2 runtime.
        held = sum(1 for p in (self.root / "_internal").rglob("*")
                   if p.is_file() and "browser" not in p.relative_to(self.root / "_internal").parts)
        done = self.check(STOCK_SOFT_LIMIT, STOCK_SOFT_LIMIT, args=())
        self.assertEqual((done.returncode, done.stdout), (0, ""))
        self.assertEqual(done.stderr, (
            f"TALVEK POS: The limit on open files ({STOCK_SOFT_LIMIT}) is too low: TALVEK POS "
            f"keeps its {held} application files open and needs a limit of at least "
            f"{held + 256}. Raise the open-file limit (ulimit -n) and start TALVEK "
            f"POS again.\n"))

    def test_running_out_of_descriptors_is_an_error_not_a_crash(self):
        # The limit allows the package, but descriptors the launcher inherited use up
        # the room: an open fails part way through the package.
        null = os.open(os.devnull, os.O_RDONLY)
        inherited = [os.dup(null) for _ in range(400)]
        try:
            done = self.check(self.files + 256, self.files + 256, pass_fds=inherited)
        finally:
            for fd in [null, *inherited]:
                os.close(fd)
        self.assertEqual(done.returncode, 1, done.stderr)
        answer = harness.json_line(done.stdout)
        self.assertEqual((answer["ok"], answer["commercial"]), (False, True))
        self.assertIn("_internal/", answer["error"])
        self.assertTrue(answer["error"].endswith(": Too many open files"), answer["error"])
