"""Builds the launcher with a given package manifest compiled in."""

import fcntl
import hashlib
import os
import re
import shutil
import subprocess
from pathlib import Path

from .failure import ToolError
from .files import replace_if_changed

REPOSITORY = Path(__file__).resolve().parents[2]
TARGETS = ("linux", "windows", "windows-x64")
LAUNCHER = "TALVEK POS.exe"
MANIFEST_SOURCE = "package_commercial_generated.cpp"
# The build settings of cmake/build_settings.cmake that --setting may give.
BUILD_SETTINGS = ("TALVEK_VERSION", "TALVEK_UPDATE_PUBLIC_KEY", "TALVEK_ONLINE_PRIMARY_URL",
                  "TALVEK_ONLINE_FALLBACK_URL", "TALVEK_SUPPORT_NUMBER", "TALVEK_SUPPORT_NAME",
                  "TALVEK_WHATSAPP_URL", "TALVEK_WEBSITE_URL", "TALVEK_ELEVATION_COMMAND",
                  "TALVEK_TRUSTED_CA_FILE")


def _run(command: list[str], what: str) -> str:
    result = subprocess.run(command, cwd=REPOSITORY, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, text=True, errors="replace")
    if result.returncode != 0:
        raise ToolError(f"{what} failed (exit status {result.returncode}):\n{result.stdout}")
    return result.stdout


def build_folder(target: str, settings: dict[str, str]) -> Path:
    """build/install-root-<target>, or for other build settings a folder of their own
    named after them, so that each set of settings is configured once and reused. The
    folders lie as deep as the presets' own (build/<preset>): ccache sees paths relative
    to the build folder, so the launcher's objects come from the preset's build."""
    name = f"install-root-{target}"
    if settings:
        text = "\n".join(f"{key}={settings[key]}" for key in sorted(settings))
        name += "-" + hashlib.sha256(text.encode()).hexdigest()[:12]
    return REPOSITORY / "build" / name


def _configured(build: Path, manifest: Path, settings: dict[str, str]) -> bool:
    try:
        cache = (build / "CMakeCache.txt").read_text(errors="replace")
    except FileNotFoundError:
        return False
    expected = {"TALVEK_PACKAGE_MANIFEST": str(manifest), "TALVEK_TESTS": "OFF", **settings}
    for name, value in expected.items():
        found = re.search(rf"^{name}:[A-Z]+=(.*)$", cache, re.MULTILINE)
        if not found or found[1] != value:
            return False
    return True


def build_launcher(target: str, manifest_text: str, destination: Path,
                   settings: dict[str, str] | None = None) -> None:
    """Compiles the manifest into the target's launcher, built with the given build
    settings, and copies it to destination. The build folder (build_folder) is
    configured once and reused, so a new manifest only recompiles the manifest source."""
    settings = settings or {}
    build = build_folder(target, settings)
    build.mkdir(parents=True, exist_ok=True)
    manifest = build / MANIFEST_SOURCE
    with open(build.with_name(f"install-root-{target}.lock"), "w") as lock:
        # Two runs for one target would share the manifest source and the build folder.
        fcntl.flock(lock, fcntl.LOCK_EX)
        replace_if_changed(manifest, manifest_text)
        if not _configured(build, manifest, settings):
            print(f"configuring {build.relative_to(REPOSITORY)}")
            _run(["cmake", "--preset", target, "-B", str(build),
                  f"-DTALVEK_PACKAGE_MANIFEST={manifest}", "-DTALVEK_TESTS=OFF",
                  *(f"-D{name}:STRING={value}" for name, value in sorted(settings.items()))],
                 f"Configuring the {target} launcher")
        print(f"building the {target} launcher")
        _run(["cmake", "--build", str(build), "--target", "talvek_launcher"],
             f"Building the {target} launcher")
        if str(manifest) not in (build / "build.ninja").read_text(errors="replace"):
            print("note: this checkout does not compile a package manifest into the launcher "
                  "yet; the launcher does not carry this install root's manifest.")
        launcher = build / "bin" / LAUNCHER
        if not launcher.is_file():
            raise ToolError(f"The build produced no launcher at {launcher}.")
        # Copied under the lock: another run could otherwise rebuild it meanwhile.
        temporary = destination.with_name(f".{LAUNCHER}.tmp")
        shutil.copyfile(launcher, temporary)
        os.chmod(temporary, 0o755)
        os.replace(temporary, destination)
