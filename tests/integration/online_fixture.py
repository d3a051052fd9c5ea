"""A local online service for the launcher's online and update tests: nginx
(scripts/online-service) serving a folder over HTTPS, a signing key of its own, and the
build settings of a launcher that trusts both, with nothing listening at its primary
address so that the fallback (the service) answers."""

import json
import subprocess
import time
from pathlib import Path

import harness

SIGN = harness.REPOSITORY / "tools" / "talvek-sign"
SERVICE = harness.REPOSITORY / "scripts" / "online-service"
PLATFORM = "windows-amd64" if harness.WINDOWS else "linux-amd64"


def now_millis() -> int:
    return int(time.time() * 1000)


class localService:
    """The service `name` on 127.0.0.1:port. Fixed names and ports keep the launcher's
    build folder the same from run to run."""

    def __init__(self, name: str, port: int, silent_port: int):
        folder = harness.work_folder()
        self.port = port
        self.silent_port = silent_port
        self.key = folder / f"{name}.key"
        self.public = folder / f"{name}.pub"
        self.served = folder / f"{name}-www"
        self.state = folder / f"{name}-service"
        self.trusted = folder / f"{name}-ca.pem"

    def start(self) -> list[str]:
        """Starts the service (a new test root each time) and returns the make-install-root
        options of a launcher that trusts it and the key."""
        if not (self.key.exists() and self.public.exists()):
            self.key.unlink(missing_ok=True)
            printed = subprocess.run([str(SIGN), "keygen", "--out", str(self.key)], check=True,
                                     stdout=subprocess.PIPE, text=True).stdout
            self.public.write_text(printed.strip())
        self.stop()
        for sub in ("v3/config", "v3/updates/POS", "downloads"):
            (self.served / sub).mkdir(parents=True, exist_ok=True)
        for path in [self.served, *self.served.rglob("*")]:
            path.chmod(0o755 if path.is_dir() else 0o644)
        ca = subprocess.run([str(SERVICE), "start", "--root", str(self.served), "--port",
                             str(self.port), "--state", str(self.state)], check=True,
                            stdout=subprocess.PIPE, text=True).stdout.strip()
        self.trusted.write_text(Path(ca).read_text())
        settings = [
            f"TALVEK_UPDATE_PUBLIC_KEY={self.public.read_text()}",
            f"TALVEK_ONLINE_PRIMARY_URL=https://127.0.0.1:{self.silent_port}",
            f"TALVEK_ONLINE_FALLBACK_URL=https://127.0.0.1:{self.port}",
            f"TALVEK_TRUSTED_CA_FILE={self.trusted}",
        ]
        return [item for setting in settings for item in ("--setting", setting)]

    def stop(self):
        subprocess.run([str(SERVICE), "stop", "--port", str(self.port), "--state",
                        str(self.state)], check=False)

    def url(self, path: str) -> str:
        return f"https://127.0.0.1:{self.port}/{path}"

    def publish(self, relative: str, text: str) -> Path:
        """Serves text at the relative path."""
        path = self.served / relative
        path.write_text(text)
        path.chmod(0o644)
        return path

    def sign(self, kind: str, payload: dict, folder: Path, key: Path | None = None) -> str:
        """The envelope talvek-sign makes of payload ("support" or "manifest")."""
        source = folder / f"{kind}.json"
        source.write_text(json.dumps(payload))
        return subprocess.run([str(SIGN), kind, "--key", str(key or self.key), str(source)],
                              check=True, stdout=subprocess.PIPE, text=True).stdout

    def serve(self, support: dict, manifest: dict, folder: Path, key: Path | None = None):
        """Serves the support settings and the release manifest, signed with key (the
        service's own by default)."""
        self.publish("v3/config/POS", self.sign("support", support, folder, key))
        self.publish(f"v3/updates/POS/{PLATFORM}", self.sign("manifest", manifest, folder, key))

    def serve_release(self, archive: Path, version: str):
        """Serves the update archive and a release manifest offering it, signed by
        talvek-sign release with the service's key."""
        name = f"downloads/{archive.name}"
        served = self.served / name
        served.write_bytes(archive.read_bytes())
        served.chmod(0o644)
        manifest = subprocess.run(
            [str(SIGN), "release", "--key", str(self.key), "--file", str(served), "--url",
             self.url(name), "--version", version, "--platform", PLATFORM], check=True,
            stdout=subprocess.PIPE, text=True).stdout
        self.publish(f"v3/updates/POS/{PLATFORM}", manifest)
