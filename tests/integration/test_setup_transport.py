"""Setup ZIP transports written by Python zipfile and Info-ZIP, checked by the updater's
own rules through update_package_probe."""

import hashlib
import ntpath
import os
import shutil
import subprocess
import tempfile
import unittest
import zipfile
from pathlib import Path

import harness
from harness import REPOSITORY
from test_update_package import native, probe

UNSAFE = "Unsafe or unsupported setup ZIP entry."


def streamed_info_zip(setup: Path) -> Path:
    """The setup zipped by Info-ZIP to a pipe, so that it writes data descriptors."""
    streamed = setup.parent / "streamed.zip"
    with open(streamed, "wb") as out, subprocess.Popen(
            ["zip", "-q", "-", setup.name], cwd=setup.parent, stdout=subprocess.PIPE) as writer:
        shutil.copyfileobj(writer.stdout, out)
        if writer.wait(timeout=120) != 0:
            raise AssertionError("zip failed")
    return streamed


class SetupArchiveEntryTest(unittest.TestCase):
    def setUp(self):
        self.work = Path(tempfile.mkdtemp(prefix="setup-transport-", dir=harness.work_folder()))
        self.addCleanup(shutil.rmtree, self.work, True)
        self.setup = self.work / "TALVEK POS Setup.exe"
        # Compressible text and incompressible bytes, over 131072 bytes in all, so the
        # entry data reaches past the tail that is examined.
        self.setup.write_bytes(b"MZ" + b"Inno Setup " * 20000 + os.urandom(300_000))

    def check(self, archive: Path, size: int | None = None) -> dict:
        return probe("--setup-entry", native(archive), str(size or self.setup.stat().st_size))

    def assert_accepted(self, archive: Path, name: str = "TALVEK POS Setup.exe") -> None:
        answer = self.check(archive)
        self.assertTrue(answer["ok"], answer)
        self.assertEqual(answer["result"]["name"], name)
        self.assertEqual(answer["result"]["bytes"], self.setup.stat().st_size)

    def python_zip(self, method: int, name: str = "TALVEK POS Setup.exe", **options) -> Path:
        archive = self.work / "python.zip"
        with zipfile.ZipFile(archive, "w", compression=method, **options) as out:
            out.write(self.setup, name)
        return archive

    def info_zip(self, *options: str) -> Path:
        archive = self.work / "info.zip"
        archive.unlink(missing_ok=True)
        subprocess.run(["zip", "-q", *options, str(archive), self.setup.name], cwd=self.work,
                       check=True, timeout=120)
        return archive

    def test_python_zipfile(self):
        self.assert_accepted(self.python_zip(zipfile.ZIP_DEFLATED))
        self.assert_accepted(self.python_zip(zipfile.ZIP_STORED))
        self.assert_accepted(self.python_zip(zipfile.ZIP_DEFLATED, "Setup.EXE"), "Setup.EXE")
        # A non-ASCII name sets the UTF-8 flag (bit 11).
        archive = self.python_zip(zipfile.ZIP_DEFLATED, "Configuração.exe")
        with zipfile.ZipFile(archive) as written:
            self.assertTrue(written.infolist()[0].flag_bits & 0x800)
        self.assert_accepted(archive, "Configuração.exe")

    def test_info_zip_plain_with_extra_fields_and_streamed(self):
        # Info-ZIP writes its Unix time and owner extra records unless told -X.
        self.assert_accepted(self.info_zip())
        self.assert_accepted(self.info_zip("-X"))
        self.assert_accepted(self.info_zip("-0"))
        self.assert_accepted(self.info_zip("-fd"))
        streamed = streamed_info_zip(self.setup)
        with zipfile.ZipFile(streamed) as written:
            self.assertTrue(written.infolist()[0].flag_bits & 0x08)
        self.assert_accepted(streamed)

    def test_archives_that_are_refused(self):
        with zipfile.ZipFile(self.work / "two.zip", "w") as out:
            out.write(self.setup, "a.exe")
            out.write(self.setup, "b.exe")
        with zipfile.ZipFile(self.work / "folder.zip", "w") as out:
            out.mkdir("setup.exe")
        cases = [
            ("two entries", self.work / "two.zip", None,
             "The setup ZIP must contain exactly one EXE."),
            ("a folder entry", self.work / "folder.zip", 0, UNSAFE),
            ("a name with a folder", self.python_zip(zipfile.ZIP_DEFLATED, "bin/setup.exe"), None,
             UNSAFE),
            ("another size", self.info_zip(), self.setup.stat().st_size + 1, UNSAFE),
        ]
        for what, archive, size, error in cases:
            with self.subTest(what):
                self.assertEqual(self.check(archive, size), {"ok": False, "error": error})
        commented = self.python_zip(zipfile.ZIP_DEFLATED)
        with zipfile.ZipFile(commented, "a") as out:
            out.comment = b"release 6.7.0"
        self.assert_accepted(commented)
        with open(commented, "ab") as out:
            out.write(b"\0")
        self.assertEqual(self.check(commented), {"ok": False,
                                                 "error": "Invalid setup ZIP directory."})


class VerifySetupTransportTest(unittest.TestCase):
    """The sample setup programs of the build (made by windres and the mingw linker),
    as they are and zipped by Python zipfile and Info-ZIP."""

    def setUp(self):
        self.work = Path(tempfile.mkdtemp(prefix="setup-verify-", dir=harness.work_folder()))
        self.addCleanup(shutil.rmtree, self.work, True)
        samples = REPOSITORY / "build" / harness.TARGET / "src" / "updater" / "setup_samples"
        # An appended payload, as an installer carries, beyond the 2 MiB prefix.
        self.setup = self.work / "TALVEK POS Setup.exe"
        self.setup.write_bytes((samples / "gui-x86.exe").read_bytes() + os.urandom(3 << 20))
        self.other = self.work / "other.exe"
        shutil.copy(samples / "fixed-differ.exe", self.other)

    def verify(self, transport: Path, fmt: str, setup: Path | None = None,
               version: str = "6.6.0") -> dict:
        setup = setup or self.setup
        return probe("--verify-setup", native(transport), fmt, version,
                     hashlib.sha256(setup.read_bytes()).hexdigest(), str(setup.stat().st_size),
                     hashlib.sha256(transport.read_bytes()).hexdigest(),
                     str(transport.stat().st_size))

    def test_the_setup_itself_and_zipped_by_every_writer(self):
        accepted = {"ok": True, "result": True}
        self.assertEqual(self.verify(self.setup, "inno-setup"), accepted)
        with zipfile.ZipFile(self.work / "python.zip", "w", zipfile.ZIP_DEFLATED) as out:
            out.write(self.setup, self.setup.name)
        self.assertEqual(self.verify(self.work / "python.zip", "inno-setup-zip"), accepted)
        streamed = streamed_info_zip(self.setup)
        self.assertEqual(self.verify(streamed, "inno-setup-zip"), accepted)

    def test_another_version_or_product(self):
        self.assertEqual(self.verify(self.setup, "inno-setup", version="6.7.0"), {
            "ok": False, "error": "The setup identifies a different POS version."})
        answer = self.verify(self.other, "inno-setup", self.other)
        self.assertFalse(answer["ok"])
        self.assertTrue(answer["error"].startswith("Invalid TALVEK POS setup: "), answer)


class ExtractSetupTransportTest(unittest.TestCase):
    """A 6.7.0 setup of the build, zipped by Python zipfile and Info-ZIP, written to the
    update cache by extractSetupTransport."""

    def setUp(self):
        self.work = Path(tempfile.mkdtemp(prefix="setup-extract-", dir=harness.work_folder()))
        self.addCleanup(shutil.rmtree, self.work, True)
        samples = REPOSITORY / "build" / harness.TARGET / "src" / "updater" / "setup_samples"
        self.setup = self.work / "TALVEK POS Setup.exe"
        # Longer than the read chunk and the 2 MiB prefix, as a real installer.
        self.setup.write_bytes((samples / "version-6.7.0.exe").read_bytes() +
                               os.urandom(3 << 20))
        self.cache = self.work / "cache"
        self.cache.mkdir()

    def extract(self, transport: Path, fmt: str, version: str = "6.7.0") -> dict:
        setup = self.setup.read_bytes()
        return probe("--extract-setup", native(self.cache), native(transport), fmt, version,
                     hashlib.sha256(setup).hexdigest(), str(len(setup)),
                     hashlib.sha256(transport.read_bytes()).hexdigest(),
                     str(transport.stat().st_size))


    def test_every_writer_gives_the_same_setup_in_the_cache(self):
        transports = [("the setup", self.setup, "inno-setup")]
        for name, method in (("deflated", zipfile.ZIP_DEFLATED), ("stored", zipfile.ZIP_STORED)):
            archive = self.work / f"python-{name}.zip"
            with zipfile.ZipFile(archive, "w", compression=method) as out:
                out.write(self.setup, self.setup.name)
            transports.append((f"Python zipfile {name}", archive, "inno-setup-zip"))
        for options in ((), ("-fd",), ("-0",)):
            archive = self.work / f"info{''.join(options)}.zip"
            subprocess.run(["zip", "-q", *options, str(archive), self.setup.name], cwd=self.work,
                           check=True, timeout=120)
            transports.append((f"Info-ZIP {options}", archive, "inno-setup-zip"))
        transports.append(("Info-ZIP streamed", streamed_info_zip(self.setup), "inno-setup-zip"))
        (self.cache / "TALVEK POS Setup.exe").write_bytes(b"an earlier setup")
        for what, transport, fmt in transports:
            with self.subTest(what):
                answer = self.extract(transport, fmt)
                self.assertTrue(answer["ok"], answer)
                # A Windows path under Wine; ntpath splits at either separator.
                self.assertEqual(ntpath.basename(answer["result"]), "TALVEK POS Setup.exe")
                self.assertEqual((self.cache / "TALVEK POS Setup.exe").read_bytes(),
                                 self.setup.read_bytes())
                self.assertEqual(sorted(p.name for p in self.cache.iterdir()),
                                 ["TALVEK POS Setup.exe"])
                (self.cache / "TALVEK POS Setup.exe").write_bytes(b"an earlier setup")

    def test_a_refused_setup_leaves_the_cache_as_it_was(self):
        (self.cache / "TALVEK POS Setup.exe").write_bytes(b"an earlier setup")
        self.assertEqual(self.extract(streamed_info_zip(self.setup), "inno-setup-zip", "6.7.1"), {
            "ok": False, "error": "The setup identifies a different POS version."})
        self.assertEqual(sorted(p.name for p in self.cache.iterdir()), ["TALVEK POS Setup.exe"])
        self.assertEqual((self.cache / "TALVEK POS Setup.exe").read_bytes(), b"an earlier setup")


if __name__ == "__main__":
    unittest.main()
