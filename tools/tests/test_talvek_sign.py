"""tools/talvek-sign against OpenSSL: its keys and signatures are OpenSSL's, and the
other way round."""

import base64
import hashlib
import json
import os
import shutil
import stat
import subprocess
import tempfile
import time
import unittest
from pathlib import Path

TOOLS = Path(__file__).resolve().parents[1]
DEV_KEY = TOOLS / "dev-keys" / "update-signing.key"


def program() -> list[str]:
    """The build's tool under ctest, else the wrapper that builds it."""
    built = Path(os.environ.get("TALVEK_BUILD_DIR", "/nonexistent")) / "bin" / "talvek-sign"
    return [str(built)] if built.is_file() else [str(TOOLS / "talvek-sign")]


def unpadded(text: str) -> bytes:
    return base64.urlsafe_b64decode(text + "=" * (-len(text) % 4))


class TalvekSignTest(unittest.TestCase):
    def setUp(self):
        self.folder = Path(tempfile.mkdtemp(prefix="talvek-sign-test."))
        self.addCleanup(shutil.rmtree, self.folder)

    def sign(self, *args: str, ok: bool = True) -> subprocess.CompletedProcess:
        run = subprocess.run([*program(), *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             text=True, cwd=self.folder)
        if ok:
            self.assertEqual(run.returncode, 0, run.stderr)
        return run

    def openssl(self, *args: str, ok: bool = True) -> subprocess.CompletedProcess:
        run = subprocess.run(["openssl", *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             cwd=self.folder)
        if ok:
            self.assertEqual(run.returncode, 0, run.stderr)
        return run

    def public_key(self, key: Path) -> str:
        der = self.openssl("pkey", "-in", str(key), "-pubout", "-outform", "DER").stdout
        return base64.b64encode(der[-32:]).decode()

    def write(self, name: str, data: bytes) -> Path:
        path = self.folder / name
        path.write_bytes(data)
        return path

    def openssl_verifies(self, key: Path, payload: bytes, signature: bytes) -> bool:
        public = self.folder / "public.pem"
        self.openssl("pkey", "-in", str(key), "-pubout", "-out", str(public))
        message = self.write("message.bin", payload)
        sig = self.write("message.sig", signature)
        return self.openssl("pkeyutl", "-verify", "-pubin", "-inkey", str(public), "-rawin",
                            "-in", str(message), "-sigfile", str(sig), ok=False).returncode == 0

    def envelope(self, run: subprocess.CompletedProcess, member: str) -> tuple[bytes, bytes]:
        line = run.stdout
        self.assertTrue(line.endswith("\n") and line.count("\n") == 1, line)
        parsed = json.loads(line)
        self.assertEqual(sorted(parsed), [member, "sig"])
        # Compact, members sorted: exactly what the service serves.
        self.assertEqual(line[:-1], json.dumps(parsed, separators=(",", ":"), sort_keys=True))
        for text in parsed.values():
            self.assertNotIn("=", text)
            self.assertFalse(set(text) & set("+/"), text)
        return unpadded(parsed[member]), unpadded(parsed["sig"])

    def test_keygen_writes_a_key_openssl_reads(self):
        run = self.sign("keygen", "--out", "new.key")
        key = self.folder / "new.key"
        self.assertEqual(stat.S_IMODE(key.stat().st_mode), 0o600)
        printed = run.stdout.strip()
        self.assertEqual(len(printed), 44)
        self.assertEqual(printed, self.public_key(key))
        # An existing key is never replaced.
        before = key.read_bytes()
        again = self.sign("keygen", "--out", "new.key", ok=False)
        self.assertEqual(again.returncode, 1)
        self.assertIn("File exists", again.stderr)
        self.assertEqual(key.read_bytes(), before)

    def test_support_signature_verifies_in_openssl(self):
        payload = b'{"whatsappNumber":"+44 20 7946 0000","whatsappName":"Help"}\n'
        self.write("support.json", payload)
        signed, signature = self.envelope(
            self.sign("support", "--key", str(DEV_KEY), "support.json"), "config")
        self.assertEqual(signed, payload)
        self.assertEqual(len(signature), 64)
        self.assertTrue(self.openssl_verifies(DEV_KEY, payload, signature))
        self.assertFalse(self.openssl_verifies(DEV_KEY, payload.replace(b"Help", b"Hel p"),
                                               signature))

    def test_signs_with_keys_made_by_openssl_as_openssl_does(self):
        key = self.folder / "openssl.key"
        self.openssl("genpkey", "-algorithm", "ed25519", "-out", str(key))
        payload = b'{"purpose":"talvek-update","v":1}'
        self.write("manifest.json", payload)
        signed, signature = self.envelope(
            self.sign("manifest", "--key", str(key), "manifest.json"), "manifest")
        self.assertEqual(signed, payload)
        # Ed25519 is deterministic: OpenSSL's own signature is the same bytes.
        self.write("payload.bin", payload)
        theirs = self.openssl("pkeyutl", "-sign", "-inkey", str(key), "-rawin", "-in",
                              "payload.bin").stdout
        self.assertEqual(signature, theirs)

    def test_refuses_payloads_the_launcher_would_refuse(self):
        cases = {
            "array.json": b"[1,2]",
            "broken.json": b'{"name":',
            "large.json": b'{"a":"' + b"x" * 24000 + b'"}',
        }
        for name, data in cases.items():
            with self.subTest(name=name):
                self.write(name, data)
                run = self.sign("support", "--key", str(DEV_KEY), name, ok=False)
                self.assertEqual(run.returncode, 1)
                self.assertIn(name, run.stderr)
                self.assertEqual(run.stdout, "")
        self.write("manifest.json", b'{"a":"' + b"x" * 16384 + b'"}')
        self.assertEqual(self.sign("manifest", "--key", str(DEV_KEY), "manifest.json",
                                   ok=False).returncode, 1)

    def test_refuses_a_key_file_of_another_kind(self):
        rsa = self.folder / "rsa.key"
        self.openssl("genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:1024", "-out",
                     str(rsa))
        self.write("p.json", b"{}")
        for key in (rsa, self.write("empty.key", b""), self.folder / "missing.key"):
            with self.subTest(key=key.name):
                run = self.sign("support", "--key", str(key), "p.json", ok=False)
                self.assertEqual(run.returncode, 1)
                self.assertIn(key.name, run.stderr)

    def release(self, *extra: str, ok: bool = True) -> subprocess.CompletedProcess:
        return self.sign("release", "--key", str(DEV_KEY), "--file", "release.zip", "--url",
                         "https://downloads.example.com/pos/6.7.0.zip", "--version", "6.7.0",
                         *extra, ok=ok)

    def test_release_measures_the_download_and_signs_the_manifest(self):
        download = os.urandom(5000)
        self.write("release.zip", download)
        before = int(time.time() * 1000)
        payload, signature = self.envelope(self.release(), "manifest")
        after = int(time.time() * 1000)
        self.assertTrue(self.openssl_verifies(DEV_KEY, payload, signature))
        manifest = json.loads(payload)
        self.assertEqual({k: manifest[k] for k in ("purpose", "v", "product", "platform")},
                         {"purpose": "talvek-update", "v": 1, "product": "POS",
                          "platform": "windows-amd64"})
        self.assertTrue(before <= manifest["issued"] <= after)
        self.assertEqual(manifest["release"], {
            "version": "6.7.0", "sha256": hashlib.sha256(download).hexdigest(),
            "bytes": 5000, "url": "https://downloads.example.com/pos/6.7.0.zip",
            "required": False, "published": manifest["issued"]})

    def test_release_setup_fields(self):
        download = self.write("release.zip", os.urandom(3000))
        setup = self.write("setup.exe", os.urandom(2000))
        digest = hashlib.sha256(download.read_bytes()).hexdigest()
        setup_digest = hashlib.sha256(setup.read_bytes()).hexdigest()
        cases = [
            (["--format", "inno-setup"], {"format": "inno-setup", "setup_sha256": digest,
                                          "setup_bytes": 3000}),
            (["--format", "inno-setup-zip", "--setup-file", "setup.exe", "--platform",
              "linux-amd64", "--required"],
             {"format": "inno-setup-zip", "setup_sha256": setup_digest, "setup_bytes": 2000}),
        ]
        for extra, fields in cases:
            with self.subTest(extra=extra):
                payload, _ = self.envelope(self.release(*extra), "manifest")
                manifest = json.loads(payload)
                self.assertEqual({k: manifest["release"].get(k) for k in fields}, fields)
                self.assertEqual(manifest["release"]["required"], "--required" in extra)
                self.assertEqual(manifest["platform"],
                                 "linux-amd64" if "--platform" in extra else "windows-amd64")

    def test_release_refuses_what_the_launcher_would_refuse(self):
        self.write("release.zip", os.urandom(3000))
        self.write("small.exe", os.urandom(1000))
        cases = [
            ["--url", "http://downloads.example.com/x.zip"],
            ["--url", "https://maker@downloads.example.com/x.zip"],
            ["--url", "https://downloads.example.com/x.zip#top"],
            ["--version", "6.7.0-beta"],
            ["--format", "inno-setup-zip"],
            ["--format", "msi", "--setup-file", "release.zip"],
            ["--setup-file", "release.zip"],
            ["--format", "inno-setup-zip", "--setup-file", "small.exe"],
        ]
        for extra in cases:
            with self.subTest(extra=extra):
                args = {"--url": "https://downloads.example.com/x.zip", "--version": "6.7.0"}
                flags = []
                for name, value in zip(extra[::2], extra[1::2]):
                    if name in args:
                        args[name] = value
                    else:
                        flags += [name, value]
                run = self.sign("release", "--key", str(DEV_KEY), "--file", "release.zip",
                                *[x for pair in args.items() for x in pair], *flags, ok=False)
                self.assertEqual(run.returncode, 1, run.stdout)
                self.assertEqual(run.stdout, "")
        self.write("tiny.zip", os.urandom(1023))
        run = self.sign("release", "--key", str(DEV_KEY), "--file", "tiny.zip", "--url",
                        "https://downloads.example.com/x.zip", "--version", "6.7", ok=False)
        self.assertEqual(run.returncode, 1)

    def test_usage_errors(self):
        for args in ([], ["sign"], ["keygen"], ["support", "--key", str(DEV_KEY)],
                     ["release", "--key", str(DEV_KEY), "--bogus", "x"]):
            with self.subTest(args=args):
                self.assertEqual(self.sign(*args, ok=False).returncode, 2)


if __name__ == "__main__":
    unittest.main()
