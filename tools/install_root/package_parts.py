"""The engine's module archive `core.fpk` and the interface document `interface.fpk`."""

import os
from pathlib import Path

from .archives import gzip_bytes, write_zip
from .failure import ToolError

INTERFACE_LIMIT = 2 * 1024 * 1024
INTERFACE_MARKER = b"TALVEKDraftSafety"
ENTRY_MODULE = "commercial_entry"

# Never part of the engine archive: byte-code caches, hidden entries, test suites.
_SKIPPED_FOLDERS = {"__pycache__", "tests", "test"}


def interface_package(document: bytes) -> bytes:
    """The gzip stream stored as interface.fpk, after the checks the launcher makes."""
    if len(document) >= INTERFACE_LIMIT:
        raise ToolError(
            f"The interface document has {len(document)} bytes; it must be smaller than "
            f"{INTERFACE_LIMIT} bytes (2 MiB)."
        )
    if INTERFACE_MARKER not in document:
        raise ToolError(
            'The interface document does not contain "TALVEKDraftSafety"; '
            "it is not a complete interface."
        )
    try:
        document.decode("utf-8")
    except UnicodeDecodeError as cause:
        raise ToolError(f"The interface document is not UTF-8 text ({cause.reason} "
                        f"at byte {cause.start}).") from None
    return gzip_bytes(document)


def read_interface(path: Path) -> bytes:
    try:
        return path.read_bytes()
    except OSError as cause:
        raise ToolError(f"Cannot read the interface document {path}: {cause.strerror}.") from None


def engine_members(engine: Path) -> list[tuple[str, bytes]]:
    """The engine folder's files as archive members, without caches, hidden entries or
    test suites; links are refused."""
    if not engine.is_dir() or engine.is_symlink():
        raise ToolError(f"The engine folder {engine} does not exist or is a link.")
    members = []
    for folder, folders, files in os.walk(engine):
        folders[:] = [f for f in folders if f not in _SKIPPED_FOLDERS and not f.startswith(".")]
        for name in folders + files:
            if (path := Path(folder, name)).is_symlink():
                raise ToolError(f"Links are not allowed in the engine folder: {path}.")
        for name in files:
            if name.startswith(".") or name.endswith((".pyc", ".pyo")):
                continue
            path = Path(folder, name)
            if not path.is_file():
                raise ToolError(f"Only regular files are allowed in the engine folder: {path}.")
            members.append((path.relative_to(engine).as_posix(), path.read_bytes()))
    names = {name for name, _ in members}
    if f"{ENTRY_MODULE}.py" not in names and f"{ENTRY_MODULE}/__init__.py" not in names:
        raise ToolError(
            f"The engine folder {engine} has no entry module {ENTRY_MODULE} "
            f"({ENTRY_MODULE}.py or {ENTRY_MODULE}/__init__.py)."
        )
    return members


def write_engine_archive(engine: Path, target: Path) -> None:
    write_zip(target, engine_members(engine))
