"""Copying into a package without ever following or carrying a link."""

import os
import shutil
import stat
from pathlib import Path, PurePosixPath

from .failure import ToolError


def package_path(text: str) -> PurePosixPath:
    """A relative path inside a package, refusing anything that could leave it."""
    path = PurePosixPath(text)
    if not text or "\\" in text or path.is_absolute() or any(
        part in ("", ".", "..") for part in text.split("/")
    ):
        raise ToolError(f"Not a plain relative path inside the package: {text!r}.")
    return path


def _regular_source(path: Path) -> os.stat_result:
    try:
        info = os.lstat(path)
    except OSError as cause:
        raise ToolError(f"Cannot read {path}: {cause.strerror}.") from cause
    if stat.S_ISLNK(info.st_mode):
        raise ToolError(f"Links are not copied into a package: {path}.")
    return info


def copy_file(source: Path, target: Path, mode: int = 0o644) -> None:
    if not stat.S_ISREG(_regular_source(source).st_mode):
        raise ToolError(f"Not a regular file: {source}.")
    if target.exists() or target.is_symlink():
        raise ToolError(f"Two sources were given for the same package file: {target}.")
    target.parent.mkdir(parents=True, exist_ok=True)
    shutil.copyfile(source, target)
    os.chmod(target, mode)


def copy_tree(source: Path, target: Path) -> None:
    """Copies a folder, refusing links and special files anywhere inside it."""
    if not stat.S_ISDIR(_regular_source(source).st_mode):
        raise ToolError(f"Not a folder: {source}.")
    target.mkdir(parents=True, exist_ok=True)
    for entry in sorted(os.scandir(source), key=lambda e: e.name):
        child = Path(entry.path)
        if entry.is_dir(follow_symlinks=False):
            copy_tree(child, target / entry.name)
        else:
            copy_file(child, target / entry.name)


def write_file(target: Path, data: bytes) -> None:
    target.parent.mkdir(parents=True, exist_ok=True)
    with open(target, "xb") as out:
        out.write(data)
    os.chmod(target, 0o644)


def replace_if_changed(target: Path, text: str) -> bool:
    """Writes text atomically unless the file already holds it, so that an unchanged
    generated source keeps its time stamp and nothing recompiles."""
    data = text.encode("utf-8")
    try:
        if target.read_bytes() == data:
            return False
    except FileNotFoundError:
        pass
    target.parent.mkdir(parents=True, exist_ok=True)
    temporary = target.with_name(target.name + ".tmp")
    with open(temporary, "wb") as out:
        out.write(data)
        out.flush()
        os.fsync(out.fileno())
    os.replace(temporary, target)
    return True
