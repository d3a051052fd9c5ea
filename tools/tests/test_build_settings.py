"""The build settings of cmake/build_settings.cmake, configured for real."""

import base64
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

TOOLS = Path(__file__).resolve().parents[1]
REPOSITORY = TOOLS.parent
sys.path.insert(0, str(TOOLS))

from install_root import cli, launcher  # noqa: E402

DEV_KEY_FILE = TOOLS / "dev-keys" / "update-signing.key"


def public_key_of(private_key: Path) -> str:
    der = subprocess.run(["openssl", "pkey", "-in", str(private_key), "-pubout", "-outform",
                          "DER"], check=True, stdout=subprocess.PIPE).stdout
    return base64.b64encode(der[-32:]).decode()


def new_public_key(folder: Path) -> str:
    key = folder / "maker.key"
    subprocess.run(["openssl", "genpkey", "-algorithm", "ed25519", "-out", str(key)], check=True)
    return public_key_of(key)


class BuildSettingsTest(unittest.TestCase):
    def setUp(self):
        self.folder = Path(tempfile.mkdtemp(prefix="build-settings-test."))
        self.addCleanup(shutil.rmtree, self.folder)
        self.maker = {
            "TALVEK_UPDATE_PUBLIC_KEY": new_public_key(self.folder),
            "TALVEK_ONLINE_PRIMARY_URL": "https://online.example.com",
            "TALVEK_ONLINE_FALLBACK_URL": "https://online2.example.com:8443",
            "TALVEK_SUPPORT_NUMBER": "441234567890",
            "TALVEK_SUPPORT_NAME": "Example Help Desk",
            "TALVEK_WHATSAPP_URL": "https://api.whatsapp.com",
            "TALVEK_WEBSITE_URL": "https://www.example.com/",
        }

    def configure(self, build: str, **settings: str) -> subprocess.CompletedProcess:
        return subprocess.run(
            ["cmake", "-S", str(REPOSITORY), "-B", str(self.folder / build), "-G", "Ninja",
             "-DTALVEK_TESTS=OFF", *(f"-D{name}={value}" for name, value in settings.items())],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)

    def header(self, build: str) -> str:
        """The generated source that defines the constants of base/build_info.h."""
        return (self.folder / build / "build_settings" / "build_info.cpp").read_text()

    def constant(self, build: str, name: str) -> str:
        found = re.search(rf'const char\* const {name} = "([^"]*)";', self.header(build))
        self.assertIsNotNone(found, name)
        return found[1]

    def test_development_defaults(self):
        self.assertEqual(self.configure("dev").returncode, 0)
        self.assertEqual(self.constant("dev", "version"), "6.6.0")
        self.assertEqual(self.constant("dev", "userAgent"), "TALVEK-POS/6.6.0")
        self.assertEqual(self.constant("dev", "releaseIdentity"), "TALVEK_POS_VERSION=6.6.0")
        self.assertEqual(self.constant("dev", "onlinePrimaryURL"), "https://127.0.0.1:8443")
        self.assertEqual(self.constant("dev", "onlineFallbackURL"), "https://127.0.0.1:8444")
        # The demo and the tests sign with the private half kept in the repository.
        self.assertEqual(self.constant("dev", "updatePublicKey"), public_key_of(DEV_KEY_FILE))
        self.assertIn('trustedRootCertificates = R"talvek()talvek"', self.header("dev"))
        self.assertEqual(self.constant("dev", "elevationCommand"), "/usr/bin/pkexec")

    def test_version_identity_and_agent_follow_the_version(self):
        self.assertEqual(self.configure("v", TALVEK_VERSION="6.10.2").returncode, 0)
        self.assertEqual(self.constant("v", "version"), "6.10.2")
        self.assertEqual(self.constant("v", "userAgent"), "TALVEK-POS/6.10.2")
        self.assertEqual(self.constant("v", "releaseIdentity"), "TALVEK_POS_VERSION=6.10.2")

    def test_release_needs_every_maker_setting_given(self):
        refused = self.configure("bare", TALVEK_RELEASE="ON")
        self.assertNotEqual(refused.returncode, 0)
        text = " ".join(refused.stdout.split())
        for name in self.maker:
            self.assertIn(name, text)
        one_missing = dict(self.maker)
        del one_missing["TALVEK_SUPPORT_NAME"]
        refused = self.configure("partial", TALVEK_RELEASE="ON", **one_missing)
        self.assertNotEqual(refused.returncode, 0)
        self.assertIn("not given: TALVEK_SUPPORT_NAME", " ".join(refused.stdout.split()))

    def test_release_refuses_defaults_kept_from_a_development_configure(self):
        self.assertEqual(self.configure("reused").returncode, 0)
        refused = self.configure("reused", TALVEK_RELEASE="ON")
        self.assertNotEqual(refused.returncode, 0)
        self.assertIn("TALVEK_ONLINE_PRIMARY_URL", refused.stdout)
        accepted = self.configure("reused", TALVEK_RELEASE="ON", **self.maker)
        self.assertEqual(accepted.returncode, 0, accepted.stdout)

    def test_release_refuses_the_development_key_and_extra_roots(self):
        roots = self.folder / "roots.pem"
        roots.write_text("-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n")
        development_key = dict(self.maker, TALVEK_UPDATE_PUBLIC_KEY=public_key_of(DEV_KEY_FILE))
        refused = self.configure("devkey", TALVEK_RELEASE="ON", **development_key)
        self.assertNotEqual(refused.returncode, 0)
        self.assertIn("development update key", refused.stdout)
        refused = self.configure("roots", TALVEK_RELEASE="ON", TALVEK_TRUSTED_CA_FILE=str(roots),
                                 **self.maker)
        self.assertNotEqual(refused.returncode, 0)
        self.assertIn("TALVEK_TRUSTED_CA_FILE must be empty", refused.stdout)

    def test_only_test_builds_name_another_elevation_command(self):
        elevate = "/srv/tests/elevate_as_root"
        self.assertEqual(self.configure("test", TALVEK_ELEVATION_COMMAND=elevate).returncode, 0)
        self.assertEqual(self.constant("test", "elevationCommand"), elevate)
        refused = self.configure("substitute", TALVEK_RELEASE="ON",
                                 TALVEK_ELEVATION_COMMAND=elevate, **self.maker)
        self.assertNotEqual(refused.returncode, 0)
        self.assertIn("TALVEK_ELEVATION_COMMAND must be /usr/bin/pkexec", refused.stdout)

    def test_release_with_the_makers_values(self):
        accepted = self.configure("release", TALVEK_RELEASE="ON", TALVEK_VERSION="7.0",
                                  **self.maker)
        self.assertEqual(accepted.returncode, 0, accepted.stdout)
        self.assertEqual(self.constant("release", "userAgent"), "TALVEK-POS/7.0")
        self.assertEqual(self.constant("release", "updatePublicKey"),
                         self.maker["TALVEK_UPDATE_PUBLIC_KEY"])
        self.assertEqual(self.constant("release", "supportName"), "Example Help Desk")
        self.assertEqual(self.constant("release", "websiteURL"), "https://www.example.com/")

    def test_trusted_roots_are_compiled_in(self):
        roots = self.folder / "roots.pem"
        pem = "-----BEGIN CERTIFICATE-----\nMIIBtest\n-----END CERTIFICATE-----\n"
        roots.write_text(pem)
        self.assertEqual(self.configure("ca", TALVEK_TRUSTED_CA_FILE=str(roots)).returncode, 0)
        self.assertIn(f'R"talvek({pem})talvek"', self.header("ca"))

    def test_refuses_malformed_values(self):
        cases = {
            "TALVEK_VERSION": ["6", "6.7-beta", "6.7.0.1", "123456.0", "v6.7"],
            "TALVEK_UPDATE_PUBLIC_KEY": [self.maker["TALVEK_UPDATE_PUBLIC_KEY"][:43],
                                         "A" * 43 + "-", base64.b64encode(b"k" * 33).decode()],
            "TALVEK_ONLINE_PRIMARY_URL": ["http://online.example.com",
                                          "https://online.example.com/",
                                          "https://online.example.com/v3", "https://u@online",
                                          'https://a"b'],
            "TALVEK_SUPPORT_NUMBER": ["1234", "1234567890123456", "+441234567", "12 34 56"],
            "TALVEK_SUPPORT_NAME": ["", " Help", 'Say "hi"', "x" * 201],
            "TALVEK_WHATSAPP_URL": ["https://wa.me/", "wa.me"],
            "TALVEK_ELEVATION_COMMAND": ["", "pkexec", "/usr/bin/pkexec --disable-internal-agent",
                                         '/usr/bin/"pkexec"'],
            "TALVEK_TRUSTED_CA_FILE": ["roots.pem", str(self.folder / "missing.pem")],
        }
        for name, values in cases.items():
            for value in values:
                with self.subTest(name=name, value=value):
                    refused = self.configure("bad", **{name: value})
                    self.assertNotEqual(refused.returncode, 0)
                    self.assertIn(name, refused.stdout)
                    shutil.rmtree(self.folder / "bad")


class InstallRootSettingsTest(unittest.TestCase):
    def test_each_set_of_settings_has_its_own_build_folder(self):
        plain = launcher.build_folder("linux", {})
        self.assertEqual(plain, REPOSITORY / "build" / "install-root-linux")
        one = launcher.build_folder("linux", {"TALVEK_VERSION": "6.7.0"})
        same = launcher.build_folder("linux", {"TALVEK_VERSION": "6.7.0"})
        other = launcher.build_folder("linux", {"TALVEK_VERSION": "6.7.1"})
        both = launcher.build_folder("linux", {"TALVEK_VERSION": "6.7.0",
                                                "TALVEK_SUPPORT_NAME": "Help"})
        self.assertEqual(one, same)
        self.assertEqual(len({plain, one, other, both}), 4)
        self.assertEqual(launcher.build_folder("windows", {"TALVEK_VERSION": "6.7.0"}).name[:21],
                         "install-root-windows-")

    def test_refuses_unknown_or_repeated_settings(self):
        for argv in (["--setting", "TALVEK_COLOUR=red"], ["--setting", "TALVEK_VERSION"],
                     ["--setting", "TALVEK_VERSION=6.7", "--setting", "TALVEK_VERSION=6.8",
                      "--target", "linux", "--from-internal", "x/_internal"],
                     ["--setting", "TALVEK_VERSION=6.7", "--manifest", "m.cpp",
                      "--from-internal", "x/_internal"]):
            with self.subTest(argv=argv), self.assertRaises(SystemExit):
                cli.main(argv)


if __name__ == "__main__":
    unittest.main()
