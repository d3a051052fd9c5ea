"""What an install root holds: its launcher and the files of its package, measured."""

import os
import re
import stat
from dataclasses import dataclass
from pathlib import Path

from install_root.failure import ToolError
from install_root.launcher import LAUNCHER
from install_root.manifest import INTERNAL, collect, file_digest

from .names import EXPANDED_LIMIT, FILE_LIMIT, check_name, check_paths, version_key

_IDENTITY = re.compile(rb"TALVEK_POS_VERSION=([0-9.]{3,17})\x00")


@dataclass(frozen=True)
class RootFile:
    path: str  # the package path, "/"-separated
    source: Path
    sha256: str
    size: int


def _launcher(root: Path) -> RootFile:
    source = root / LAUNCHER
    try:
        info = os.lstat(source)
    except OSError as cause:
        raise ToolError(f"There is no launcher {source}: {cause.strerror}.") from None
    if not stat.S_ISREG(info.st_mode):
        raise ToolError(f"The launcher {source} is a link or not a regular file.")
    sha, size = file_digest(str(source))
    return RootFile(LAUNCHER, source, sha, size)


def read_root(root: Path) -> dict[str, RootFile]:
    """Every file of the install root by package path, checked against the rules of an
    update package. Nothing but the launcher and the package folder may be there."""
    try:
        names = sorted(os.listdir(root))
    except OSError as cause:
        raise ToolError(f"Cannot read the install root {root}: {cause.strerror}.") from None
    others = [name for name in names if name not in (LAUNCHER, INTERNAL)]
    if others:
        raise ToolError(f"The install root {root} holds more than {LAUNCHER} and {INTERNAL}: "
                        f"{', '.join(others)}.")
    files = [_launcher(root)] + [RootFile(e.path, root / e.path, e.sha256, e.size)
                                 for e in collect(root)]
    if len(files) > FILE_LIMIT:
        raise ToolError(f"An update holds at most {FILE_LIMIT} files; {root} has {len(files)}.")
    for file in files:
        check_name(file.path)
    check_paths([file.path for file in files])
    total = sum(file.size for file in files)
    if total > EXPANDED_LIMIT:
        raise ToolError(f"The files of {root} take {total} bytes; an update holds at most "
                        f"{EXPANDED_LIMIT}.")
    return {file.path: file for file in files}


def launcher_version(launcher: Path) -> str | None:
    """The version compiled into a launcher (its release identity), None when it carries
    none."""
    found = set(_IDENTITY.findall(launcher.read_bytes()))
    if len(found) > 1:
        raise ToolError(f"The launcher {launcher} carries several versions.")
    if not found:
        return None
    version = found.pop().decode("ascii")
    version_key(version)
    return version
