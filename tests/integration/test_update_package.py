"""Update archives written by other ZIP writers and by tools/make-update-package,
inspected by the launcher's own rules through update_package_probe."""

import hashlib
import json
import os
import shutil
import socket
import subprocess
import tempfile
import unittest
import zipfile
from pathlib import Path

import harness
from harness import LAUNCHER, REPOSITORY, WINDOWS

VERSION = "6.7.0"
SPECIAL = "Update archives cannot contain directories, links or special files."
TOOL = REPOSITORY / "tools" / "make-update-package"
SIGN = REPOSITORY / "tools" / "talvek-sign"
SERVICE = REPOSITORY / "scripts" / "online-service"
PLATFORM = "windows-amd64" if WINDOWS else "linux-amd64"


def native(path: Path) -> str:
    return harness.windows_path(path) if WINDOWS else str(path)


def probe_command(*args: str) -> list[str]:
    if WINDOWS:
        return harness.windows_tool("update_package_probe") + list(args)
    return [str(REPOSITORY / "build" / harness.TARGET / "bin" / "update_package_probe"), *args]


def probe(*args: str) -> dict:
    for attempt in range(2):
        done = subprocess.run(probe_command(*args), stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, text=True, timeout=120)
        # Under Wine a program now and then ends with neither output nor error text (seen
        # under load); one more run tells a real failure of the probe from that.
        if not (WINDOWS and attempt == 0 and not done.stdout.strip() and not done.stderr.strip()):
            break
    if done.returncode != 0:
        raise AssertionError(f"probe failed: {done.stderr}")
    return harness.json_line(done.stdout)


def inspect(archive: Path, version: str = VERSION) -> dict:
    return probe(native(archive), version)


def check_launcher(path: Path) -> dict:
    return probe("--launcher", native(path))


def verify_stage(stage: Path, version: str) -> dict:
    return probe("--verify-stage", native(stage), version)


def run(command: list[str], cwd: Path, **options) -> None:
    subprocess.run(command, cwd=cwd, check=True, stdout=subprocess.DEVNULL, timeout=120,
                   **options)


class PackageTree(unittest.TestCase):
    """A package's files and their update.json in a folder, for the writers to archive."""

    def setUp(self):
        self.work = Path(tempfile.mkdtemp(prefix="update-package-", dir=harness.work_folder()))
        self.addCleanup(shutil.rmtree, self.work, True)
        self.tree = self.work / "tree"
        self.files = {
            LAUNCHER: b"MZ launcher " * 300,
            "_internal/core.fpk": b"".join(b"record %d;" % i for i in range(20000)),
            "_internal/python/lib/os.py": b"import sys\n" * 40,
            "_internal/empty.txt": b"",
            "_internal/random.bin": os.urandom(300_000),
            "_internal/com10": b"not a device",
            "_internal/console.txt": b"not a device either",
        }
        for name, data in self.files.items():
            self.add(name, data)
        self.describe()

    def add(self, name: str, data: bytes) -> None:
        path = self.tree / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(data)

    def describe(self, **changes) -> None:
        record = {"format": "talvek-pos-update", "v": 1, "version": VERSION,
                  "files": {name: {"SHA256": hashlib.sha256(data).hexdigest(),
                                   "Bytes": len(data)} for name, data in self.files.items()}}
        record.update(changes)
        (self.tree / "update.json").write_text(json.dumps(record))

    def names(self) -> list[str]:
        return ["update.json", *self.files]

    def assert_accepted(self, archive: Path) -> None:
        answer = inspect(archive)
        self.assertTrue(answer["ok"], answer)
        self.assertEqual(sorted(answer["result"]["files"]), sorted(self.files))
        self.assertEqual(sorted(answer["result"]["entries"]), sorted(self.names()))

    def assert_refused(self, archive: Path, error: str) -> None:
        self.assertEqual(inspect(archive), {"ok": False, "error": error})


class OtherWritersTest(PackageTree):
    def python_zip(self, method: int, names: dict[str, str] | None = None) -> Path:
        archive = self.work / "python.zip"
        with zipfile.ZipFile(archive, "w", compression=method) as out:
            for name in self.names():
                out.write(self.tree / name, (names or {}).get(name, name))
        return archive

    def test_python_zipfile_deflated_and_stored(self):
        self.assert_accepted(self.python_zip(zipfile.ZIP_DEFLATED))
        self.assert_accepted(self.python_zip(zipfile.ZIP_STORED))

    def test_info_zip_plain_forced_descriptors_and_streamed(self):
        run(["zip", "-q", "-X", str(self.work / "plain.zip"), *self.names()], self.tree)
        self.assert_accepted(self.work / "plain.zip")
        run(["zip", "-q", "-fd", str(self.work / "descriptors.zip"), *self.names()], self.tree)
        self.assert_accepted(self.work / "descriptors.zip")
        # Written to a pipe, zip cannot seek back: every entry gets a data descriptor.
        with open(self.work / "streamed.zip", "wb") as out, subprocess.Popen(
                ["zip", "-q", "-", *self.names()], cwd=self.tree,
                stdout=subprocess.PIPE) as writer:
            shutil.copyfileobj(writer.stdout, out)
            self.assertEqual(writer.wait(timeout=120), 0)
        with zipfile.ZipFile(self.work / "streamed.zip") as written:
            self.assertTrue(all(info.flag_bits & 0x08 for info in written.infolist()))
        self.assert_accepted(self.work / "streamed.zip")

    def test_bsdtar_deflated_and_stored(self):
        run(["bsdtar", "--format", "zip", "-cf", str(self.work / "bsdtar.zip"), *self.names()],
            self.tree)
        self.assert_accepted(self.work / "bsdtar.zip")
        run(["bsdtar", "--format", "zip", "--options", "zip:compression=store", "-cf",
             str(self.work / "stored.zip"), *self.names()], self.tree)
        self.assert_accepted(self.work / "stored.zip")

    def test_folder_entries_of_a_recursive_zip_are_refused(self):
        run(["zip", "-q", "-r", str(self.work / "folders.zip"), "update.json", LAUNCHER,
             "_internal"], self.tree)
        self.assert_refused(self.work / "folders.zip", SPECIAL)

    def test_links_are_refused_from_every_writer(self):
        os.symlink("core.fpk", self.tree / "_internal/link.fpk")
        self.files["_internal/link.fpk"] = b""
        self.describe()
        run(["zip", "-q", "-y", str(self.work / "zip.zip"), *self.names()], self.tree)
        self.assert_refused(self.work / "zip.zip", SPECIAL)
        run(["bsdtar", "--format", "zip", "-cf", str(self.work / "bsdtar.zip"), *self.names()],
            self.tree)
        self.assert_refused(self.work / "bsdtar.zip", SPECIAL)

    def test_capital_description_name_is_an_unsafe_entry(self):
        self.assert_refused(self.python_zip(zipfile.ZIP_DEFLATED, {"update.json": "Update.json"}),
                            "Unsafe update archive entry: Update.json")

    def test_a_deflated_run_of_zeros_passes_the_expansion_limit(self):
        self.files["_internal/zeros.bin"] = bytes(2_000_000)
        self.add("_internal/zeros.bin", self.files["_internal/zeros.bin"])
        self.describe()
        archive = self.python_zip(zipfile.ZIP_DEFLATED)
        with zipfile.ZipFile(archive) as written:
            zeros = written.getinfo("_internal/zeros.bin")
            self.assertGreater(zeros.file_size // zeros.compress_size, 1000)
        self.assert_refused(archive, "Update expansion limit or size mismatch.")

    def test_another_release_version_is_refused(self):
        self.assertEqual(inspect(self.python_zip(zipfile.ZIP_DEFLATED), "6.8.0"),
                         {"ok": False, "error": "Invalid POS update package identity."})


def install_root(folder: Path, version: str, files: dict[str, bytes]) -> Path:
    """A root with a stand-in launcher carrying the release identity of version."""
    (folder / "_internal").mkdir(parents=True)
    (folder / LAUNCHER).write_bytes(b"\x7fELF launcher TALVEK_POS_VERSION=" +
                                    version.encode() + b"\x00 end")
    for name, data in files.items():
        path = folder / "_internal" / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(data)
    return folder


class MakeUpdatePackageTest(unittest.TestCase):
    def setUp(self):
        self.work = Path(tempfile.mkdtemp(prefix="make-update-package-",
                                          dir=harness.work_folder()))
        self.addCleanup(shutil.rmtree, self.work, True)

    def make(self, *args: str) -> Path:
        out = self.work / "release.zip"
        done = subprocess.run([str(TOOL), *args, "--out", str(out)], stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, text=True, timeout=600)
        self.assertEqual(done.returncode, 0, done.stderr)
        lines = done.stdout.splitlines()
        self.assertEqual(lines[1], f"bytes {out.stat().st_size}")
        self.assertEqual(lines[2], f"sha256 {hashlib.sha256(out.read_bytes()).hexdigest()}")
        return out

    def test_full_and_delta_packages_pass_inspection(self):
        base = {"core.fpk": b"core 1" * 1000, "lib/x.pyd": b"x", "same.dat": os.urandom(5000),
                "zeros.bin": bytes(3_000_000), "empty": b""}
        new = dict(base, **{"core.fpk": b"core 2" * 1000, "added/new.py": b"print()"})
        old_root = install_root(self.work / "old", "6.6.0", base)
        new_root = install_root(self.work / "new", VERSION, new)

        full = inspect(self.make("--root", str(new_root), "--version", VERSION))
        self.assertTrue(full["ok"], full)
        self.assertEqual(full["result"]["base_version"], "")
        self.assertEqual(len(full["result"]["entries"]), len(new) + 2)

        delta = inspect(self.make("--root", str(new_root), "--version", VERSION,
                                  "--base-root", str(old_root)))
        self.assertTrue(delta["ok"], delta)
        self.assertEqual(delta["result"]["base_version"], "6.6.0")
        self.assertEqual(len(delta["result"]["files"]), len(new) + 1)
        self.assertEqual(sorted(delta["result"]["entries"]),
                         ["TALVEK POS.exe", "_internal/added/new.py", "_internal/core.fpk",
                          "update.json"])

    def test_a_real_install_root(self):
        root = harness.pristine_root()
        answer = inspect(self.make("--root", str(root), "--version", "6.6.0", "--stored"),
                         "6.6.0")
        self.assertTrue(answer["ok"], answer)
        package = [p for p in (root / "_internal").rglob("*") if p.is_file()]
        self.assertEqual(len(answer["result"]["files"]), len(package) + 1)
        launcher = check_launcher(root / LAUNCHER)
        if WINDOWS:
            # The test build is x64; only the 32-bit launcher goes into a Windows update.
            self.assertEqual(launcher, {"ok": False, "error": "The update must include the "
                                        "universal 32-bit Windows launcher."})
        else:
            self.assertEqual(launcher, {"ok": True, "result": True})


STAGE = ".talvek-update-stage"
UNFINISHED = "An unfinished update staging folder already exists."


def tree(folder: Path, skip: str = "") -> dict[str, bytes]:
    return {p.relative_to(folder).as_posix(): p.read_bytes() for p in sorted(folder.rglob("*"))
            if p.is_file() and not (skip and p.relative_to(folder).parts[0] == skip)}


class StagingCase(unittest.TestCase):
    """Packages made by tools/make-update-package from two real install roots, staged
    into a copy of the older root by the updater's own code."""

    new_root: Path | None = None

    @classmethod
    def newer_root(cls) -> Path:
        """The install root of version 6.7.0: another engine module, another data file."""
        if StagingCase.new_root is None:
            sources = harness.pristine_root().parent / "sources"
            engine = harness.work_folder() / "engine-6.7.0"
            shutil.rmtree(engine, ignore_errors=True)
            shutil.copytree(sources / "engine", engine)
            (engine / "receipts.py").write_text("LINES = 40\n")
            data = harness.work_folder() / "tax-table.dat"
            data.write_bytes(os.urandom(200_000))
            StagingCase.new_root = harness.make_install_root(
                sources / "pos-app.html", engine, harness.work_folder() / "version-6.7.0",
                "--browser", str(sources / "browser"), "--extra",
                f"{sources / 'native.pyd'}=native/empty.pyd", "--extra",
                f"{data}=data/tax-table.dat", "--setting", "TALVEK_VERSION=6.7.0")
        return StagingCase.new_root

    def setUp(self):
        self.work = Path(tempfile.mkdtemp(prefix="stage-update-", dir=harness.work_folder()))
        self.addCleanup(shutil.rmtree, self.work, True)
        self.root = harness.copy_root()
        self.addCleanup(shutil.rmtree, self.root.parent, True)
        self.stage = self.root / STAGE

    def make(self, *args: str) -> tuple[Path, str, str]:
        out = self.work / "release.zip"
        done = subprocess.run([str(TOOL), "--root", str(self.newer_root()), "--version",
                               "6.7.0", *args, "--out", str(out)], stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, text=True, timeout=600)
        self.assertEqual(done.returncode, 0, done.stderr)
        size, sha = (line.split()[1] for line in done.stdout.splitlines()[1:3])
        return out, size, sha

    def stage_package(self, package: tuple[Path, str, str]) -> dict:
        archive, size, sha = package
        return probe("--stage", native(self.root), native(self.stage), native(archive), "6.7.0",
                     sha, size)

    def assert_staged(self, answer: dict) -> None:
        """A complete stage of the new root; the Windows test launcher is x64, so the
        Windows update refuses it after every other file was staged."""
        expected = tree(self.newer_root())
        if WINDOWS:
            self.assertEqual(answer, {"ok": False, "error": "The update must include the "
                                      "universal 32-bit Windows launcher."})
            del expected[LAUNCHER]
            self.assertEqual(tree(self.stage), dict(expected, **{
                LAUNCHER + ".part": (self.newer_root() / LAUNCHER).read_bytes()}))
            return
        self.assertTrue(answer["ok"], answer)
        progress = answer["result"]["progress"]
        self.assertEqual(len(progress), len(expected))
        self.assertEqual([p[1] for p in progress], sorted(p[1] for p in progress))
        self.assertEqual(progress[-1], ["Preparing application files", 75])
        self.assertEqual(tree(self.stage), expected)
        self.assertEqual(verify_stage(self.stage, "6.7.0"), {"ok": True, "result": True})


class StageUpdatePackageTest(StagingCase):
    def test_a_full_package(self):
        before = tree(self.root)
        self.assert_staged(self.stage_package(self.make()))
        self.assertEqual(tree(self.root, STAGE), before)
        self.assertEqual(self.stage_package(self.make()), {"ok": False, "error": UNFINISHED})

    def test_a_delta_package_links_the_unchanged_files(self):
        package = self.make("--base-root", str(harness.pristine_root()))
        with zipfile.ZipFile(package[0]) as archive:
            carried = set(archive.namelist())
        self.assertIn("_internal/core.fpk", carried)
        self.assertIn("_internal/data/tax-table.dat", carried)
        self.assertNotIn("_internal/interface.fpk", carried)
        self.assert_staged(self.stage_package(package))
        unchanged = [name for name in tree(self.newer_root()) if name not in carried]
        self.assertGreater(len(unchanged), 3)
        for name in unchanged:
            staged, installed = (self.stage / name).stat(), (self.root / name).stat()
            self.assertEqual((staged.st_dev, staged.st_ino), (installed.st_dev, installed.st_ino),
                             name)

    def test_a_delta_over_an_altered_installed_file(self):
        package = self.make("--base-root", str(harness.pristine_root()))
        interface = self.root / "_internal" / "interface.fpk"
        interface.write_bytes(interface.read_bytes() + b" ")
        self.assertEqual(self.stage_package(package), {
            "ok": False, "error": "Update file size does not match."})
        interface.write_bytes(b"x" + interface.read_bytes()[1:-1])
        shutil.rmtree(self.stage)
        before = tree(self.root)
        self.assertEqual(self.stage_package(package), {
            "ok": False, "error": "Update verification failed. The download was not installed."})
        self.assertEqual(tree(self.root, STAGE), before)
        self.assertFalse((self.stage / LAUNCHER).exists())

    def test_a_stage_cut_short_is_never_taken_for_a_complete_one(self):
        package = self.make()
        count = len(tree(self.newer_root()))
        for die_after in (1, count // 2, count - 1, count):
            with self.subTest(die_after=die_after):
                archive, size, sha = package
                done = subprocess.run(probe_command(
                    "--stage", native(self.root), native(self.stage), native(archive), "6.7.0",
                    sha, size, str(die_after)), stdout=subprocess.PIPE, timeout=300)
                self.assertEqual((done.returncode, done.stdout), (3, b""))
                self.assertTrue(self.stage.is_dir())
                self.assertFalse((self.stage / LAUNCHER).exists())
                # Files staged on other threads may be complete or cut short too.
                self.assertGreaterEqual(len(tree(self.stage)), die_after)
                self.assertFalse(verify_stage(self.stage, "6.7.0")["ok"])
                self.assertEqual(self.stage_package(package), {"ok": False, "error": UNFINISHED})
                shutil.rmtree(self.stage)


class VerifyUpdateStageTest(unittest.TestCase):
    """The real launcher of an install root, run as the staged launcher."""

    def setUp(self):
        self.stage = harness.copy_root()
        self.addCleanup(shutil.rmtree, self.stage.parent, True)

    def test_an_intact_stage_of_the_expected_version(self):
        self.assertEqual(verify_stage(self.stage, "6.6.0"), {"ok": True, "result": True})

    def test_another_version_or_a_damaged_package(self):
        self.assertEqual(verify_stage(self.stage, "6.7.0"),
                         {"ok": False, "error": "The new application version or integrity is "
                          "invalid."})
        damaged = next(p for p in sorted((self.stage / "_internal").rglob("*"))
                       if p.is_file() and p.stat().st_size > 0)
        damaged.write_bytes(b"x" + damaged.read_bytes()[1:])
        self.assertEqual(verify_stage(self.stage, "6.6.0"),
                         {"ok": False, "error": "The new application failed its full package "
                          "integrity check."})


if __name__ == "__main__":
    unittest.main()


def free_port() -> int:
    with socket.socket() as probe_socket:
        probe_socket.bind(("127.0.0.1", 0))
        return probe_socket.getsockname()[1]


class DownloadAndStageTest(StagingCase):
    """A delta package of the newer root, signed with a key of the test's own and served
    by nginx (scripts/online-service), downloaded and queued by the updater's downloader,
    then staged from the update cache into the older root and verified there."""

    def serve(self, archive: Path) -> tuple[str, Path]:
        """Serves archive over HTTPS; gives its address and the service's root certificate."""
        served = self.work / "www"
        served.mkdir()
        shutil.copyfile(archive, served / "release.zip")
        for path in (self.work, served):
            path.chmod(0o755)
        (served / "release.zip").chmod(0o644)
        port, state = free_port(), self.work / "service"
        ca = subprocess.run([str(SERVICE), "start", "--root", str(served), "--port", str(port),
                             "--state", str(state)], check=True, stdout=subprocess.PIPE,
                            text=True, timeout=120).stdout.strip()
        self.addCleanup(subprocess.run, [str(SERVICE), "stop", "--port", str(port), "--state",
                                         str(state)], check=False, timeout=120)
        trusted = self.work / "ca.pem"
        shutil.copyfile(ca, trusted)
        return f"https://127.0.0.1:{port}/release.zip", trusted

    def sign_release(self, archive: Path, url: str) -> tuple[str, Path, Path]:
        """A new key; the envelope offering archive at url, as the two texts' files."""
        key = self.work / "release.key"
        public = subprocess.run([str(SIGN), "keygen", "--out", str(key)], check=True,
                                stdout=subprocess.PIPE, text=True, timeout=600).stdout.strip()
        envelope = json.loads(subprocess.run(
            [str(SIGN), "release", "--key", str(key), "--file", str(archive), "--url", url,
             "--version", VERSION, "--platform", PLATFORM], check=True, stdout=subprocess.PIPE,
            text=True, timeout=120).stdout)
        manifest, signature = self.work / "manifest.txt", self.work / "signature.txt"
        manifest.write_text(envelope["manifest"])
        signature.write_text(envelope["sig"])
        return public, manifest, signature

    def test_a_signed_download_is_queued_then_staged_and_verified(self):
        archive, size, sha = self.make("--base-root", str(harness.pristine_root()))
        url, trusted = self.serve(archive)
        public, manifest, signature = self.sign_release(archive, url)
        cache = self.work / "cache"
        downloaded = probe("--download", native(cache), native(self.root), public,
                           native(trusted), native(manifest), native(signature))
        self.assertEqual(downloaded, {"ok": True, "result": {
            "version": VERSION, "resumed": 0, "written": int(size), "verified": True}})
        self.assertEqual(sorted(p.name for p in cache.iterdir()),
                         ["download.json", "pending.json", "release.zip"])
        self.assertEqual((cache / "release.zip").read_bytes(), archive.read_bytes())
        pending = json.loads((cache / "pending.json").read_text())
        self.assertEqual(pending["envelope"], {"manifest": manifest.read_text(),
                                               "sig": signature.read_text()})
        self.assertEqual(pending["root"], native(self.root))

        # The updater's copy in the cache, not the built archive, is what gets staged.
        archive.unlink()
        self.assert_staged(self.stage_package((cache / "release.zip", size, sha)))
