"""The launcher's modes, run as real processes against real install roots."""

import fcntl
import json
import os
import pty
import re
import select
import shutil
import subprocess
import tempfile
import time
import unittest
from pathlib import Path

import harness
from harness import INTEGRITY_PREFIX, INTEGRITY_SUFFIX, NEW_RUNTIME, OLD_RUNTIME

DAMAGED = "An application file is damaged or changed: "
UNEXPECTED = "An unexpected application file was found: "
MISSING = "Application files are missing. Extract the complete TALVEK POS package again."


def manifest_size(root: Path) -> int:
    return sum(1 for p in (root / "_internal").rglob("*") if p.is_file())


class InstallRootCase(unittest.TestCase):
    def setUp(self):
        self.root = harness.copy_root()
        self.addCleanup(shutil.rmtree, self.root.parent, True)

    def internal(self, relative: str) -> Path:
        return self.root / "_internal" / relative

    def flip_byte(self, relative: str):
        path = self.internal(relative)
        data = bytearray(path.read_bytes())
        data[0] ^= 0x20
        path.write_bytes(bytes(data))


def run_from_console(root: Path, args: list[str], timeout: float = 120) -> tuple[int, str]:
    """Runs the launcher from cmd.exe on a terminal, as from a Command Prompt window, and
    answers cmd's exit status and what the terminal showed, without its control codes."""
    terminal, child_end = pty.openpty()
    command = [str(harness.REPOSITORY / "scripts" / "wine-run"), "cmd", "/c",
               harness.windows_path(root / harness.LAUNCHER), *args]
    process = subprocess.Popen(command,
                               stdin=child_end, stdout=child_end, stderr=child_end,
                               env=harness.quiet_environment())
    os.close(child_end)
    shown = b""
    deadline = time.monotonic() + timeout
    try:
        while time.monotonic() < deadline:
            ready, _, _ = select.select([terminal], [], [], 1)
            if not ready:
                if process.poll() is not None:
                    break
                continue
            try:
                data = os.read(terminal, 4096)
            except OSError:  # the terminal closed with the last process on it
                break
            if not data:
                break
            shown += data
        status = process.wait(timeout=max(1.0, deadline - time.monotonic()))
    finally:
        os.close(terminal)
        if process.poll() is None:
            process.kill()
            process.wait()
    text = re.sub(r"\x1b\[[0-9;?]*[A-Za-z]", "", shown.decode("utf-8", "replace"))
    return status, text.replace("\r", "")


class PackageCheck(InstallRootCase):
    def test_intact_package_reports_its_manifest(self):
        expected = {"commercial": True, "files": manifest_size(self.root), "ok": True,
                    "version": "6.6.0"}
        for args in (["--verify-package"], ["-verify-package=true", "--demo"]):
            done = harness.run(self.root, args)
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertEqual(done.stdout, harness.compact_json_line(expected))

    def test_a_launcher_built_with_another_version_reports_it(self):
        sources = harness.pristine_root().parent / "sources"
        root = harness.make_install_root(sources / "pos-app.html", sources / "engine",
                                         harness.work_folder() / "version-6.7.1",
                                         "--setting", "TALVEK_VERSION=6.7.1")
        self.addCleanup(shutil.rmtree, root, True)
        done = harness.run(root, ["--verify-package"])
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(harness.json_line(done.stdout)["version"], "6.7.1")

    @unittest.skipUnless(harness.WINDOWS, "a Windows program")
    def test_gui_program_still_answers_through_a_pipe(self):
        # A GUI program (subsystem 2) opens no console window when started from Explorer;
        # its package check must still reach a redirected output.
        image = (self.root / harness.LAUNCHER).read_bytes()
        header = int.from_bytes(image[0x3C:0x40], "little")
        self.assertEqual(image[header:header + 4], b"PE\0\0")
        optional_header = header + 24
        subsystem = int.from_bytes(image[optional_header + 68:optional_header + 70], "little")
        self.assertEqual(subsystem, 2)
        done = harness.run(self.root, ["--verify-package"])
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertTrue(harness.json_line(done.stdout)["ok"])

    @unittest.skipUnless(harness.WINDOWS, "a Windows console")
    def test_gui_program_answers_in_the_console_it_was_started_from(self):
        status, shown = run_from_console(self.root, ["--verify-package"])
        self.assertEqual(status, 0, shown)
        self.assertTrue(harness.json_line(shown.strip())["ok"], shown)

    def test_damage_is_reported_as_one_json_line(self):
        cases = [
            ("changed byte", lambda: self.flip_byte("core.fpk"), DAMAGED + "_internal/core.fpk"),
            ("extra zero-byte file", lambda: self.internal("native/zz.pyd").write_bytes(b""),
             UNEXPECTED + "_internal/native/zz.pyd"),
            ("missing file", lambda: self.internal("native/empty.pyd").unlink(), MISSING),
            ("changed byte in the unused runtime",
             lambda: self.flip_byte(f"browser/{OLD_RUNTIME}/resources.pak"),
             DAMAGED + f"_internal/browser/{OLD_RUNTIME}/resources.pak"),
        ]
        for what, change, error in cases:
            with self.subTest(what):
                self.setUp()
                change()
                done = harness.run(self.root, ["--verify-package"])
                self.assertEqual(done.returncode, 1)
                self.assertEqual(done.stdout, harness.compact_json_line(
                    {"commercial": True, "error": error, "ok": False}))

    def test_empty_extra_folder_is_accepted(self):
        self.internal("empty/deeper").mkdir(parents=True)
        done = harness.run(self.root, ["--verify-package"])
        self.assertEqual(done.returncode, 0, done.stdout)

    @unittest.skipIf(harness.WINDOWS, "wine cannot create symbolic links")
    def test_links_are_refused(self):
        os.symlink(self.internal("core.fpk"), self.internal("link.fpk"))
        done = harness.run(self.root, ["--verify-package"])
        self.assertEqual(harness.json_line(done.stdout)["error"],
                         "Linked application files are not allowed: link.fpk")
        self.internal("link.fpk").unlink()

        real = self.root / "real-internal"
        self.internal("").rename(real)
        os.symlink(real, self.root / "_internal")
        done = harness.run(self.root, ["--verify-package"])
        self.assertEqual(harness.json_line(done.stdout)["error"],
                         "The application files are missing or linked. Extract the complete "
                         "TALVEK POS package again.")


class CommandLine(InstallRootCase):
    def test_failures_of_the_command_line_and_private_modes(self):
        cases = [
            (["--data"], 2, "flag needs an argument: -data"),
            (["--nope"], 2, "flag provided but not defined: -nope"),
            (["--demo", "extra"], 1, "Unexpected application arguments."),
            (["--internal-engine"], 1, "A company directory is required."),
            (["--internal-import-company", "C", "--data", "D"], 1,
             "Invalid company import arguments."),
            (["--internal-engine", "--internal-import-company", "C", "--data", "D"], 1,
             "Invalid private engine mode."),
            (["--verify-package", "--internal-engine", "--data", "D"], 1,
             "Invalid private engine mode."),
        ]
        for args, status, error in cases:
            with self.subTest(args=args):
                done = harness.run(self.root, args)
                self.assertEqual(done.returncode, status, done.stderr)
                self.assertEqual(done.stdout, "")
                self.assertEqual(done.stderr.splitlines()[0], error)

    def test_help_exits_cleanly(self):
        done = harness.run(self.root, ["-h"])
        self.assertEqual(done.returncode, 0)
        self.assertIn("Check application integrity without opening company data", done.stderr)

    def test_private_mode_reports_damage_on_error_output(self):
        self.flip_byte("core.fpk")
        done = harness.run(self.root, ["--verify-package", "--internal-engine", "--data", "D"])
        self.assertEqual(done.returncode, 1)
        self.assertEqual(done.stdout, "")
        self.assertEqual(done.stderr, DAMAGED + "_internal/core.fpk\n")

    def test_private_mode_skips_every_browser_runtime(self):
        self.flip_byte(f"browser/{NEW_RUNTIME}/resources.pak")
        self.flip_byte(f"browser/{OLD_RUNTIME}/resources.pak")
        done = harness.run(self.root, ["--internal-engine"])
        self.assertEqual(done.stderr, "A company directory is required.\n")


class EngineModes(InstallRootCase):
    @unittest.skipIf(harness.WINDOWS, "no Windows engine runtime exists on this machine")
    def test_engine_child_runs_the_packaged_engine(self):
        workspace = "Caf\u00e9 \u00dc"
        done = harness.run(self.root, ["--internal-engine", "--data", workspace],
                           stdin='{"path":"state"}\n')
        self.assertEqual((done.returncode, done.stdout, done.stderr),
                         (0, '{"path":"state"}\n', ""))

        done = harness.run(self.root, ["--internal-import-company", "Old Shop"])
        self.assertEqual((done.returncode, done.stdout), (0, "Old Shop\n"))

        done = harness.run(self.root, ["--internal-import-company", "fail"])
        self.assertEqual(done.returncode, 1)
        self.assertIn("RuntimeError: cannot import", done.stderr)
        self.assertTrue(done.stderr.endswith("The local engine stopped with an error.\n"))

    @unittest.skipUnless(harness.WINDOWS, "Windows engine runtime")
    def test_package_without_runtime_fails_clearly(self):
        done = harness.run(self.root, ["--internal-engine", "--data", "D"])
        self.assertEqual(done.returncode, 1)
        self.assertEqual(done.stdout, "")
        self.assertTrue(done.stderr.startswith("Could not configure engine libraries: "),
                        done.stderr)


@unittest.skipIf(harness.WINDOWS, "no Windows engine runtime exists on this machine")
class SampleEngineChannel(unittest.TestCase):
    def test_session_is_kept_by_the_launcher(self):
        workspace = Path(tempfile.mkdtemp(prefix="talvek-workspace-", dir=harness.work_folder()))
        self.addCleanup(shutil.rmtree, workspace, True)
        setup = json.dumps({"company_name": "Corner Shop", "password": "1234",
                            "confirm_password": "1234"})
        steps = ["state", f"auth-setup={setup}", "auth-state", "products-list",
                 'auth-login={"password":"wrong"}', "auth-state", "auth-logout", "auth-state",
                 "products-list"]
        exchanges = harness.probe_engine(harness.sample_engine_root(), workspace, steps)
        self.assertEqual([path for path, _ in exchanges], steps_paths(steps) + ["stopped"])
        answers = [answer for _, answer in exchanges]
        self.assertTrue(answers[0]["ok"])
        self.assertTrue(answers[1]["ok"])
        self.assertNotIn("session", answers[1]["result"])  # kept by the launcher
        self.assertIn("recovery_code", answers[1]["result"])
        self.assertTrue(answers[2]["result"]["authenticated"])
        self.assertTrue(answers[3]["ok"])
        self.assertFalse(answers[4]["ok"])  # a refused sign-in keeps the session
        self.assertTrue(answers[5]["result"]["authenticated"])
        self.assertTrue(answers[6]["ok"])
        self.assertFalse(answers[7]["result"]["authenticated"])
        self.assertFalse(answers[8]["ok"])  # the session ended with the logout
        self.assertEqual(exchanges[-1][1], {"status": 0})
        self.assertTrue((workspace / "shop.sqlite").is_file())
        self.assertEqual((workspace / "desktop.log").stat().st_mode & 0o777, 0o600)


    def test_the_forms_map_the_engines_own_failure_texts(self):
        workspace = Path(tempfile.mkdtemp(prefix="talvek-workspace-", dir=harness.work_folder()))
        self.addCleanup(shutil.rmtree, workspace, True)
        def setup(confirm):
            return "auth-setup=" + json.dumps({"company_name": "Corner Shop", "password": "1234",
                                               "confirm_password": confirm})
        recover = json.dumps({"recovery_code": "0000-0000-0000-0000-0000",
                              "password": "5678", "confirm_password": "5678"})
        steps = [setup("12345"), setup("1234"), "auth-logout",
                 'auth-login={"password":"wrong"}', f"auth-recover={recover}"]
        exchanges = harness.probe_engine(harness.sample_engine_root(), workspace, steps)
        answers = dict(zip(["differ", "setup", "logout", "login", "recover"],
                           [answer for _, answer in exchanges]))
        self.assertTrue(answers["setup"]["ok"], answers["setup"])
        failures = [answers[name]["error"] for name in ("differ", "login", "recover")]
        probe = REPOSITORY_BIN / "auth_failure_probe"
        mapped = subprocess.run([str(probe), *failures], stdout=subprocess.PIPE, text=True,
                                check=True, timeout=60).stdout.splitlines()
        incorrect = "Incorrect password. Try again or choose Forgot password?"
        self.assertEqual([json.loads(line) for line in mapped], [
            {"field": "confirm_password", "shake": False, "text": failures[0]},
            {"field": "password", "shake": True, "text": incorrect},
            {"field": "password", "shake": True, "text": incorrect},
        ])


REPOSITORY_BIN = harness.REPOSITORY / "build" / harness.TARGET / "bin"


def steps_paths(steps):
    return [step.partition("=")[0] for step in steps]


class MessageBoxes(InstallRootCase):
    def test_damaged_package_in_normal_mode(self):
        self.flip_byte("interface.fpk")
        status, text, _ = harness.run_to_message_box(self.root, [])
        self.assertEqual(status, 0)
        self.assertEqual(text, INTEGRITY_PREFIX + DAMAGED + "_internal/interface.fpk" +
                         INTEGRITY_SUFFIX)

    def test_unused_runtime_is_not_measured_in_normal_mode(self):
        self.flip_byte(f"browser/{OLD_RUNTIME}/resources.pak")
        status, text, _ = harness.run_to_message_box(self.root, ["--demo"])
        self.assertEqual(status, 0)
        self.assertEqual(text, "Sample mode is not included in this customer package.")

    def test_missing_file_of_the_unused_runtime_still_counts(self):
        self.internal(f"browser/{OLD_RUNTIME}/resources.pak").unlink()
        _, text, _ = harness.run_to_message_box(self.root, ["--demo"])
        self.assertEqual(text, INTEGRITY_PREFIX + MISSING + INTEGRITY_SUFFIX)

    def test_update_helper_mode_reports_in_its_own_box(self):
        status, text, _ = harness.run_to_message_box(self.root, ["--apply-pos-update"],
                                                     title="TALVEK POS update")
        self.assertEqual(status, 0)
        self.assertEqual(text, "Invalid private update installer invocation.")

    def test_an_update_cache_binding_of_another_install_is_refused(self):
        elsewhere = self.root.parent / "cache" / "TALVEK POS" / "updates" / ("0" * 32)
        elsewhere.mkdir(parents=True)
        binding = harness.windows_path(elsewhere) if harness.WINDOWS else str(elsewhere)
        status, text, _ = harness.run_to_message_box(self.root, ["--update-cache", binding],
                                                     title="TALVEK POS update")
        self.assertEqual(status, 0)
        self.assertEqual(text, "Invalid update cache binding.")

    @unittest.skipUnless(harness.WINDOWS, "Windows share modes")
    def test_verified_files_can_be_read_but_not_changed_while_running(self):
        locked = self.internal("core.fpk")
        _, text, probe = harness.run_to_message_box(self.root, ["--demo"], probe_file=locked)
        self.assertEqual(text, "Sample mode is not included in this customer package.")
        self.assertEqual(probe, ["read: allowed", "write: refused", "delete: refused"])
        self.assertTrue(locked.exists())


@unittest.skipIf(harness.WINDOWS or not os.environ.get("DISPLAY") or not shutil.which("xdotool"),
                 "needs a display and xdotool")
class LinuxWindowRun(InstallRootCase):
    def test_verified_files_keep_exclusive_lockers_out_while_running(self):
        env = harness.quiet_environment(DISPLAY=os.environ["DISPLAY"])
        launcher = subprocess.Popen(harness.launcher_command(self.root, ["--demo"]), env=env,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            window = self.wait_for_window("TALVEK POS", env)
            with open(self.internal("core.fpk"), "rb") as other:
                with self.assertRaises(BlockingIOError):
                    fcntl.flock(other, fcntl.LOCK_EX | fcntl.LOCK_NB)
                fcntl.flock(other, fcntl.LOCK_SH | fcntl.LOCK_NB)  # readers share
                self.assertTrue(other.read())
            # Without a window manager a key reaches GTK only through the input focus.
            subprocess.run(["xdotool", "windowfocus", "--sync", window], env=env, check=True)
            subprocess.run(["xdotool", "key", "Return"], env=env, check=True)
            self.assertEqual(launcher.wait(timeout=30), 0)
        finally:
            if launcher.poll() is None:
                launcher.kill()
                launcher.wait()
        with open(self.internal("core.fpk"), "rb") as other:
            fcntl.flock(other, fcntl.LOCK_EX | fcntl.LOCK_NB)

    def wait_for_window(self, name: str, env) -> str:
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{name}$"],
                                   env=env, stdout=subprocess.PIPE, text=True)
            if found.returncode == 0 and found.stdout.split():
                return found.stdout.split()[0]
            time.sleep(0.2)
        self.fail(f"no window named {name}")


if __name__ == "__main__":
    unittest.main()
