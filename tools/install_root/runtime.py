"""The engine runtime folder `_internal/runtime` and the browser runtimes."""

import importlib.util
import os
import re
import struct
from dataclasses import dataclass
from pathlib import Path

from .archives import write_zip
from .failure import ToolError
from .files import copy_file, copy_tree

# Debian's own CPython 3.11 (packages libpython3.11 and libpython3.11-stdlib). The
# image may carry another python3 build elsewhere; it is never mixed in.
DEBIAN_LIBPYTHON = Path("/usr/lib/x86_64-linux-gnu/libpython3.11.so.1.0")
DEBIAN_STDLIB = Path("/usr/lib/python3.11")
LINUX_LIBRARY = "libpython3.11.so.1.0"
LINUX_STDLIB_ZIP = "python311.zip"
# The byte code format of every CPython 3.11 release.
PYTHON311_MAGIC = (3495).to_bytes(2, "little") + b"\r\n"

WINDOWS_LIBRARY = "python315.dll"
WINDOWS_PRELOADED = ("libcrypto-3.dll", "libffi-8.dll", "libssl-3.dll", "sqlite3.dll")

BROWSER_FOLDER = re.compile(r"Microsoft\.WebView2\.FixedVersionRuntime\.([0-9.]+)\.x86")

# Folders of the standard library that are no part of a runtime: test suites, byte
# code, installed third-party packages, the build configuration, extension modules
# (shipped separately).
_STDLIB_SKIPPED = {
    "__pycache__", "test", "tests", "idle_test", "site-packages", "dist-packages", "lib-dynload",
}
# Hooks of the `site` module, which the engine's interpreter never imports.
_STDLIB_SKIPPED_FILES = {"sitecustomize.py", "usercustomize.py"}
# Extension modules that exist only for CPython's own test suite.
_TEST_EXTENSION = re.compile(r"^(_test|_ctypes_test|_xxtestfuzz|xxlimited)")


@dataclass(frozen=True)
class Component:
    """A third-party component shipped in the package, for the notices."""
    name: str
    licence: str
    files: str


def unchecked_byte_code(source: Path, source_bytes: bytes) -> bytes | None:
    """Debian's byte code of a standard library module (compiled when the package was
    installed), rewritten as an unchecked hash-based .pyc. The archive cannot carry
    timestamp-based byte code: zipimport compares the timestamps in local time, which
    differs between the machine that builds the package and the till. None when Debian
    has no matching byte code for this source."""
    cached = source.parent / "__pycache__" / f"{source.stem}.cpython-311.pyc"
    try:
        data = cached.read_bytes()
    except OSError:
        return None
    if len(data) < 16 or data[:4] != PYTHON311_MAGIC:
        return None
    flags, mtime, size = struct.unpack("<III", data[4:16])
    stat = source.stat()
    if flags != 0 or mtime != int(stat.st_mtime) & 0xFFFFFFFF or size != len(source_bytes):
        return None
    return (data[:4] + struct.pack("<I", 0b01) + importlib.util.source_hash(source_bytes) +
            data[16:])


def stdlib_members(stdlib: Path) -> list[tuple[str, bytes]]:
    """The pure-Python modules of a standard library folder as archive members, each
    with its byte code beside it where Debian has compiled it, so the engine does not
    compile the standard library at every start."""
    members = []
    for folder, folders, files in os.walk(stdlib):
        folders[:] = [f for f in folders
                      if f not in _STDLIB_SKIPPED and not f.startswith("config-")]
        for name in files:
            if name.endswith(".py") and name not in _STDLIB_SKIPPED_FILES:
                path = Path(folder, name)
                relative = path.relative_to(stdlib).as_posix()
                source = path.read_bytes()
                members.append((relative, source))
                byte_code = unchecked_byte_code(path, source)
                if byte_code is not None:
                    members.append((relative[:-3] + ".pyc", byte_code))
    return members


def add_linux_runtime(runtime: Path) -> list[Component]:
    if not DEBIAN_LIBPYTHON.exists() or not DEBIAN_STDLIB.is_dir():
        raise ToolError(
            f"Debian's Python 3.11 runtime is not installed ({DEBIAN_LIBPYTHON}, "
            f"{DEBIAN_STDLIB}); run scripts/setup."
        )
    runtime.mkdir(parents=True)
    copy_file(DEBIAN_LIBPYTHON.resolve(strict=True), runtime / LINUX_LIBRARY)
    write_zip(runtime / LINUX_STDLIB_ZIP, stdlib_members(DEBIAN_STDLIB))
    dynload = DEBIAN_STDLIB / "lib-dynload"
    for name in sorted(os.listdir(dynload)):
        if name.endswith(".so") and not _TEST_EXTENSION.match(name):
            copy_file((dynload / name).resolve(strict=True), runtime / name)
    return [Component("Python 3.11 (Debian build): runtime library, standard library and "
                      "extension modules", "Python Software Foundation License Version 2",
                      "_internal/runtime/")]


def add_windows_runtime(source: Path, runtime: Path) -> list[Component]:
    if not (source / WINDOWS_LIBRARY).is_file():
        raise ToolError(f"The Windows runtime folder {source} has no {WINDOWS_LIBRARY}.")
    copy_tree(source, runtime)
    missing = [name for name in WINDOWS_PRELOADED if not (runtime / name).is_file()]
    if missing:
        print(f"note: the runtime folder lacks {', '.join(missing)}; the engine will not "
              "start from this install root.")
    present = {name.lower() for name in os.listdir(runtime)}
    components = [Component("CPython 3.15 runtime", "Python Software Foundation License "
                            "Version 2", "_internal/runtime/")]
    for library, name, licence in (
        ("libcrypto-3.dll", "OpenSSL 3", "Apache License 2.0"),
        ("libffi-8.dll", "libffi", "MIT License"),
        ("sqlite3.dll", "SQLite", "public domain"),
        ("zlib1.dll", "zlib", "zlib License"),
    ):
        if library in present:
            components.append(Component(name, licence, f"_internal/runtime/{library}"))
    return components


def add_browsers(source: Path, browser: Path) -> list[Component]:
    try:
        names = sorted(n for n in os.listdir(source) if BROWSER_FOLDER.fullmatch(n))
    except OSError as cause:
        raise ToolError(f"Cannot read the browser folder {source}: {cause.strerror}.") from None
    if not names:
        raise ToolError(
            f"No fixed-version browser runtime folders "
            f"(Microsoft.WebView2.FixedVersionRuntime.<version>.x86) were found in {source}."
        )
    for name in names:
        copy_tree(source / name, browser / name)
    return [Component(f"Microsoft Edge WebView2 Runtime {BROWSER_FOLDER.fullmatch(name)[1]} "
                      "(fixed version, x86)", "Microsoft Software License Terms",
                      f"_internal/browser/{name}/") for name in names]
