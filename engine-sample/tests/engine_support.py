"""Fixtures for the engine tests: an engine in this process with a cheap password hash
and a settable clock, and the engine as a child process speaking JSON lines."""

import io
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
from datetime import datetime, timedelta, timezone
import zipfile
from pathlib import Path
from typing import Optional

ENGINE_DIR = Path(__file__).resolve().parents[1]
ENTRY = ENGINE_DIR / "commercial_entry.py"
sys.path.insert(0, str(ENGINE_DIR))

from shop_engine.engine import Engine  # noqa: E402
from shop_engine.passwords import PasswordHasher  # noqa: E402

OWNER_PASSWORD = "owner-pass"
# Real scrypt, with a cost low enough for many sign-ins per test.
CHEAP_HASHER = PasswordHasher(n=2**6, r=8, p=1)


class TempFolder(unittest.TestCase):
    def setUp(self):
        self.temp = Path(tempfile.mkdtemp(prefix="engine-test."))
        self.addCleanup(shutil.rmtree, self.temp, ignore_errors=True)


class EngineCase(TempFolder):
    """An engine on a fresh workspace. Like the launcher's channel, call() sends the
    stored session and keeps the one a successful answer hands out."""

    def setUp(self):
        super().setUp()
        self.workspace = self.temp / "workspace"
        self.now = datetime(2025, 3, 14, 9, 30, tzinfo=timezone(timedelta(hours=1)))
        self.log = io.StringIO()
        self.session = ""
        self.engine = self.open_engine()

    def open_engine(self) -> Engine:
        engine = Engine(self.workspace, hasher=CHEAP_HASHER, clock=lambda: self.now, log=self.log)
        self.addCleanup(engine.close)
        return engine

    def call(self, path, body=None, session=None) -> dict:
        response = self.engine.handle(path, body, self.session if session is None else session)
        json.dumps(response, allow_nan=False)  # every answer must be sendable
        result = response.get("result")
        if response["ok"] and isinstance(result, dict) and "session" in result:
            token = result.pop("session")
            if session is None:
                self.session = token
            response["token"] = token
        return response

    def result(self, path, body=None, session=None):
        response = self.call(path, body, session)
        self.assertTrue(response["ok"], f"{path}: {response.get('error')}")
        return response["result"]

    def refusal(self, path, body=None, session=None) -> str:
        response = self.call(path, body, session)
        self.assertFalse(response["ok"], f"{path} was accepted: {response}")
        self.assertNotIn("result", response)
        return response["error"]

    def set_up_company(self, name="Corner Shop") -> dict:
        return self.result("auth-setup", {"company_name": name, "password": OWNER_PASSWORD,
                                          "confirm_password": OWNER_PASSWORD})

    def add_staff(self, username, role="staff", password="staff-pass", name=None) -> dict:
        return self.result("auth-add", {
            "display_name": name or username.title(), "username": username, "role": role,
            "password": password, "confirm_password": password,
            "current_password": OWNER_PASSWORD})

    def sign_in(self, username, password) -> str:
        """A session of another user, leaving the stored one alone."""
        response = self.call("auth-login", {"username": username, "password": password},
                             session="")
        self.assertTrue(response["ok"], response.get("error"))
        return response["token"]


ARCHIVE_BOOTSTRAP = """import sys
sys.path.insert(0, sys.argv[1])
sys.argv = ["commercial_entry", *sys.argv[2:]]
import commercial_entry
commercial_entry.main()
"""


def write_engine_archive(target: Path) -> Path:
    """The engine's modules alone in a ZIP file, as core.fpk holds them."""
    with zipfile.ZipFile(target, "w") as archive:
        for path in [ENTRY, *sorted((ENGINE_DIR / "shop_engine").glob("*.py"))]:
            archive.write(path, path.relative_to(ENGINE_DIR).as_posix())
    return target


class EngineProcess:
    """commercial_entry.py --data WORKSPACE as a child process, as the launcher runs it."""

    def __init__(self, workspace: Path, archive: Optional[Path] = None):
        """With an archive, the engine is imported from that ZIP file by an isolated
        interpreter, as the embedded runtime runs core.fpk."""
        arguments = ["--data", str(workspace)]
        command = [sys.executable, str(ENTRY), *arguments] if archive is None else [
            sys.executable, "-I", "-S", "-u", "-c", ARCHIVE_BOOTSTRAP, str(archive), *arguments]
        self.child = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                      stderr=subprocess.PIPE)
        self.session = ""

    def send_line(self, line: bytes) -> dict:
        self.child.stdin.write(line + b"\n")
        self.child.stdin.flush()
        return json.loads(self.child.stdout.readline())

    def call(self, path, body=None) -> dict:
        request = {"body": body, "path": path, "session": self.session}
        response = self.send_line(json.dumps(request, separators=(",", ":")).encode())
        result = response.get("result")
        if response.get("ok") is True and isinstance(result, dict) and "session" in result:
            self.session = result.pop("session")
        return response

    def finish(self) -> tuple[int, str]:
        """Closes the input as the launcher does at shutdown; the exit status and the
        error output."""
        _, err = self.child.communicate(timeout=60)
        return self.child.returncode, err.decode()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        if self.child.poll() is None:
            self.child.kill()
            self.child.communicate()


def run_entry(*arguments, home: Path) -> subprocess.CompletedProcess:
    environment = {**os.environ, "HOME": str(home), "USERPROFILE": str(home)}
    return subprocess.run([sys.executable, str(ENTRY), *arguments], capture_output=True,
                          text=True, env=environment, timeout=60)
