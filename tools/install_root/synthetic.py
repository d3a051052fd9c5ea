"""tools/make-synthetic-package: a pseudo-random package shaped like the real one
(file count, folders, a few large files carrying most of the bytes) for benchmarks of
the package verification."""

import argparse
import os
import random
import sys
from pathlib import Path

from .archives import write_zip
from .cli import finish
from .failure import ToolError
from .launcher import TARGETS
from .manifest import INTERNAL
from .notices import render_notices
from .output import staged_output
from .package_parts import interface_package

BROWSERS = ("Microsoft.WebView2.FixedVersionRuntime.109.0.1518.78.x86",
            "Microsoft.WebView2.FixedVersionRuntime.158.0.4370.33.x86")
REAL_FILES = 2754
REAL_BYTES = 1_380_000_000
KIB, MIB = 1024, 1024 * 1024

# name, files in the real package, the files whose names are fixed, and for each
# fixed file its share of the large-file bytes (0: sized like the others). The
# other files of a group are sized uniformly at random within its range.
_GROUPS = (
    ("runtime", 34, (16 * KIB, 2 * MIB), {
        "python315.dll": 2, "python315.zip": 0, "libcrypto-3.dll": 2.5, "libffi-8.dll": 0,
        "libssl-3.dll": 0, "sqlite3.dll": 0, "zlib1.dll": 0}),
    ("native", 47, (32 * KIB, 3 * MIB // 2), {}),
    ("whatsapp", 5, (1 * KIB, 64 * KIB), {
        "node.exe": 6, "bridge.js": 0, "package.json": 0, "package-lock.json": 0}),
    (f"browser/{BROWSERS[0]}", 168, (4 * KIB, 1 * MIB), {
        "msedge.dll": 17, "resources.pak": 11, "icudtl.dat": 3, "msedgewebview2.exe": 0}),
    (f"browser/{BROWSERS[1]}", 253, (4 * KIB, 1 * MIB), {
        "msedge.dll": 19, "resources.pak": 14, "icudtl.dat": 3, "msedgewebview2.exe": 0}),
)
_NODE_MODULES = ("whatsapp/node_modules", (1000, 20 * KIB))
_LOCALES = 60

_INTERFACE = (b'<!doctype html>\n<html><head><meta charset="utf-8"><title>Synthetic package'
              b'</title></head>\n<body><p>Pseudo-random benchmark package; it holds no '
              b'interface.</p><script>const TALVEKDraftSafety = null;</script></body></html>\n')
_ENGINE = (b'"""Pseudo-random benchmark package; it holds no engine."""\n\n\ndef main():\n'
           b'    raise RuntimeError("This benchmark package holds no engine.")\n')


def _group_names(folder: str, count: int, fixed: dict) -> list[str]:
    """count names inside folder: the fixed ones first, then generated ones."""
    names = list(fixed)[:count]
    index = 0
    while len(names) < count:
        if folder.startswith("browser/") and index < _LOCALES:
            names.append(f"Locales/locale-{index:02}.pak")
        else:
            suffix = {"runtime": ".pyd", "native": ".pyd", "whatsapp": ".js"}.get(folder, ".dll")
            names.append(f"part-{index:03}{suffix}")
        index += 1
    return names


def _node_module(index: int) -> str:
    package, part = divmod(index, 12)
    name = f"@scope{package % 5}/pkg-{package:03}" if package % 7 == 0 else f"pkg-{package:03}"
    leaf = {0: "package.json", 1: "index.js"}.get(part, f"lib/part-{part:02}.js")
    return f"{_NODE_MODULES[0]}/{name}/{leaf}"


def plan(files: int, total: int, seed: int, fixed_bytes: int) -> list[tuple[str, int]]:
    """(path below _internal, size) of every pseudo-random file; fixed_bytes is taken
    by the three real files (notices, core.fpk, interface.fpk)."""
    chooser = random.Random(seed)
    scale = (files - 3) / (REAL_FILES - 3)
    counts = [max(len(fixed) or 1, round(real * scale)) for _, real, _, fixed in _GROUPS]
    node_files = files - 3 - sum(counts)
    if node_files < 0:
        raise ToolError(f"{files} files are too few for the package's shape; use at least "
                        f"{3 + sum(len(fixed) or 1 for *_, fixed in _GROUPS)}.")
    small, large = [], []
    for (folder, _, (low, high), fixed), count in zip(_GROUPS, counts):
        for name in _group_names(folder, count, fixed):
            if weight := fixed.get(name, 0):
                large.append((f"{folder}/{name}", weight))
            else:
                small.append((f"{folder}/{name}", chooser.randint(low, high)))
    small += [(_node_module(i), chooser.randint(*_NODE_MODULES[1])) for i in range(node_files)]
    budget = total - fixed_bytes
    if budget < 0:
        raise ToolError(f"{total} bytes are too few for the package's own files.")
    # The large files carry at least half of the bytes, as in the real package.
    small_bytes = sum(size for _, size in small)
    if small_bytes > budget // 2:
        factor = (budget // 2) / small_bytes
        small = [(path, int(size * factor)) for path, size in small]
        small_bytes = sum(size for _, size in small)
    rest = budget - small_bytes
    weights = sum(weight for _, weight in large)
    sized = [(path, int(rest * weight / weights)) for path, weight in large]
    last_path, last_size = sized[-1]
    sized[-1] = (last_path, last_size + rest - sum(size for _, size in sized))
    return small + sized


def _write_pseudo_random(internal: Path, relative: str, size: int, pool: memoryview,
                         start: int) -> None:
    path = internal / relative
    path.parent.mkdir(parents=True, exist_ok=True)
    descriptor = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o644)
    try:
        # The path first, so that no two files are equal even when their sizes are.
        head = (relative + "\n").encode("utf-8")[:size]
        os.write(descriptor, head)
        left, offset = size - len(head), start % len(pool)
        while left:
            chunk = pool[offset:offset + left]
            written = os.write(descriptor, chunk)
            left -= written
            offset = (offset + written) % len(pool)
    finally:
        os.close(descriptor)


def write_package(root: Path, files: int, total: int, seed: int) -> None:
    internal = root / INTERNAL
    real = {
        "notices.txt": render_notices([]).encode("utf-8"),
        "interface.fpk": interface_package(_INTERFACE),
    }
    internal.mkdir(mode=0o755)
    write_zip(internal / "core.fpk", [("commercial_entry.py", _ENGINE)])
    for name, data in real.items():
        (internal / name).write_bytes(data)
    fixed_bytes = sum(len(data) for data in real.values()) + (internal / "core.fpk").stat().st_size
    pool = memoryview(random.Random(seed).randbytes(8 * MIB))
    for index, (relative, size) in enumerate(plan(files, total, seed, fixed_bytes)):
        _write_pseudo_random(internal, relative, size, pool, index * 1_048_573)


def main(argv: list[str]) -> int:
    parser = argparse.ArgumentParser(
        prog="tools/make-synthetic-package",
        description="Writes an install root whose _internal is pseudo-random but shaped like "
        "the real package; with --target also the launcher built for its manifest.")
    parser.add_argument("--out", type=Path, required=True, metavar="DIR")
    parser.add_argument("--files", type=int, default=REAL_FILES)
    parser.add_argument("--bytes", type=int, default=REAL_BYTES)
    parser.add_argument("--seed", type=int, default=2754)
    parser.add_argument("--target", choices=TARGETS,
                        help="also build the launcher for the package's manifest")
    parser.add_argument("--manifest", type=Path, metavar="FILE",
                        help="also write the generated manifest source to FILE")
    args = parser.parse_args(argv)
    try:
        with staged_output(args.out) as staging:
            write_package(staging, args.files, args.bytes, args.seed)
        root = args.out.absolute()
        if args.target or args.manifest:
            finish(root, args.target, args.manifest, {})
    except (ToolError, OSError) as failure:
        print(f"make-synthetic-package: {failure}", file=sys.stderr)
        return 1
    print(f"{root}: {args.files} package files, {args.bytes} bytes"
          + (", with the launcher" if args.target else ""))
    return 0
