import json
import os
import shutil
import sys
import tempfile
import unittest
import zipfile
from pathlib import Path

TOOLS = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(TOOLS))

from install_root.failure import ToolError  # noqa: E402
from update_package import names  # noqa: E402
from update_package.cli import build, main  # noqa: E402

LAUNCHER = "TALVEK POS.exe"


class Fixture(unittest.TestCase):
    def setUp(self):
        self.work = Path(tempfile.mkdtemp(prefix="make-update-package-test."))
        self.addCleanup(shutil.rmtree, self.work)
        self.out = self.work / "release.zip"

    def root(self, name: str, version: str | None, files: dict[str, bytes]) -> Path:
        root = self.work / name
        (root / "_internal").mkdir(parents=True)
        identity = b"TALVEK_POS_VERSION=" + version.encode() + b"\x00" if version else b""
        (root / LAUNCHER).write_bytes(b"launcher " + identity + b" rest")
        for path, data in files.items():
            target = root / "_internal" / path
            target.parent.mkdir(parents=True, exist_ok=True)
            target.write_bytes(data)
        return root

    def refused(self, message: str, root: Path, version: str = "6.7.0",
                base: Path | None = None) -> None:
        with self.assertRaises(ToolError) as raised:
            build(root, version, self.out, base, False)
        self.assertIn(message, str(raised.exception))
        self.assertFalse(self.out.exists())
        self.assertFalse(any(p.name.endswith(".tmp") for p in self.work.iterdir()))


class ArchiveTest(Fixture):
    def test_delta_carries_changed_and_new_files_and_lists_every_file(self):
        old = self.root("old", "6.6.0", {"a.py": b"old", "same.bin": b"same", "gone": b"x"})
        new = self.root("new", "6.7.0", {"a.py": b"new", "same.bin": b"same", "b/c": b"c"})
        build(new, "6.7.0", self.out, old, False)
        with zipfile.ZipFile(self.out) as written:
            self.assertEqual(written.namelist(),
                             ["update.json", LAUNCHER, "_internal/a.py", "_internal/b/c"])
            record = json.loads(written.read("update.json"))
            self.assertEqual(written.read("_internal/a.py"), b"new")
        self.assertEqual(record["base_version"], "6.6.0")
        self.assertEqual(record["version"], "6.7.0")
        self.assertEqual(sorted(record["files"]),
                         [LAUNCHER, "_internal/a.py", "_internal/b/c", "_internal/same.bin"])
        self.assertEqual(record["files"]["_internal/same.bin"],
                         {"Bytes": 4, "SHA256": "0967115f2813a3541eaef77de9d9d5773f1c0c04"
                          "314b0bbfe4ff3b3b1c55b5d5"})

    def test_full_package_deflates_but_stores_what_would_pass_the_expansion_limit(self):
        root = self.root("new", "6.7.0", {"zeros": bytes(3_000_000), "text": b"abc" * 5000,
                                          "empty": b""})
        build(root, "6.7.0", self.out, None, False)
        with zipfile.ZipFile(self.out) as written:
            self.assertNotIn("base_version", json.loads(written.read("update.json")))
            methods = {i.filename: i.compress_type for i in written.infolist()}
            for info in written.infolist():
                if info.file_size:
                    self.assertLessEqual(info.file_size // info.compress_size, 1000)
        self.assertEqual(methods["_internal/zeros"], zipfile.ZIP_STORED)
        self.assertEqual(methods["_internal/text"], zipfile.ZIP_DEFLATED)


class RefusalTest(Fixture):
    def test_refuses_what_the_launcher_would_refuse(self):
        cases = [
            ("does not accept this file name", {"con.txt": b""}),
            ("does not accept this file name", {"dir./a": b""}),
            ("differ only in letter case", {"a.dll": b"", "A.DLL": b""}),
            ("is also a folder of another", {"lib": b"", "Lib/x.pyd": b""}),
        ]
        for number, (message, files) in enumerate(cases):
            with self.subTest(message, files=files):
                self.refused(message, self.root(f"root{number}", "6.7.0", files))

    def test_refuses_links_and_strays(self):
        root = self.root("links", "6.7.0", {"a": b"a"})
        os.symlink("a", root / "_internal" / "b")
        self.refused("Links are not allowed", root)
        root = self.root("stray", "6.7.0", {"a": b"a"})
        (root / "notes.txt").write_text("x")
        self.refused("holds more than", root)
        root = self.root("linked-launcher", None, {"a": b"a"})
        (root / LAUNCHER).unlink()
        os.symlink("/bin/true", root / LAUNCHER)
        self.refused("is a link or not a regular file", root)

    def test_refuses_versions_that_do_not_fit(self):
        self.refused("is version 6.7.0, not 6.8.0", self.root("new", "6.7.0", {"a": b""}),
                     "6.8.0")
        self.refused("Not a release version", self.root("bad", None, {"a": b""}), "6.7.0-beta")
        new = self.root("delta", "6.7.0", {"a": b""})
        self.refused("names no version", new, base=self.root("anonymous", None, {"a": b""}))
        self.refused("is not older than 6.7.0", new, base=self.root("newer", "6.7", {"a": b""}))

    def test_name_rules_match_the_launcher(self):
        for name in ("_internal/com10", "_internal/console.txt", "TALVEK POS.exe"):
            names.check_name(name)
        for name in ("_internal/com1", "_internal/a ", "update.json", "_internal/a:b",
                     "_internal/" + "x" * 211):
            with self.subTest(name), self.assertRaises(ToolError):
                names.check_name(name)


if __name__ == "__main__":
    unittest.main()
