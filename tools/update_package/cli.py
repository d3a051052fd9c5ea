"""tools/make-update-package: a full or delta update archive from install roots made by
tools/make-install-root."""

import argparse
import sys
from pathlib import Path

from install_root.failure import ToolError
from install_root.launcher import LAUNCHER

from .archive import description, measure, write_archive
from .contents import launcher_version, read_root
from .names import DESCRIPTION, version_key


def _parser() -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(
        prog="tools/make-update-package",
        description="Builds an update archive (update.json, TALVEK POS.exe and _internal/) "
        "from an install root and prints its size and SHA-256 for talvek-sign release.")
    parser.add_argument("--root", type=Path, required=True, metavar="DIR",
                        help="the install root of the new version")
    parser.add_argument("--version", required=True, metavar="V",
                        help="the new version, as the release manifest names it")
    parser.add_argument("--out", type=Path, required=True, metavar="FILE",
                        help="the archive to write (release.zip); an earlier one is replaced")
    parser.add_argument("--base-root", type=Path, metavar="DIR",
                        help="make a delta package: carry only the files that differ from "
                        "this installed root, whose launcher names the base version")
    parser.add_argument("--stored", action="store_true",
                        help="store the files instead of deflating them")
    return parser


def build(root: Path, version: str, out: Path, base_root: Path | None, stored: bool) -> str:
    """Writes the archive and returns a summary line."""
    new_key = version_key(version)
    files = read_root(root)
    carried_version = launcher_version(root / LAUNCHER)
    if carried_version is not None and carried_version != version:
        raise ToolError(f"The launcher of {root} is version {carried_version}, not {version}.")
    base_version = ""
    carried = list(files.values())
    if base_root is not None:
        base_version = launcher_version(base_root / LAUNCHER) or ""
        if not base_version:
            raise ToolError(f"The launcher of {base_root} names no version.")
        if version_key(base_version) >= new_key:
            raise ToolError(f"The base version {base_version} is not older than {version}.")
        base = read_root(base_root)
        carried = [f for f in carried
                   if f.path not in base or (base[f.path].sha256, base[f.path].size)
                   != (f.sha256, f.size)]
    if out.is_dir():
        raise ToolError(f"The output {out} is a folder.")
    write_archive(out, description(version, base_version, files), carried, not stored)
    kind = f"delta package {version} on {base_version}" if base_version else \
        f"full package {version}"
    return (f"{out}: {kind}, {len(files)} files listed in {DESCRIPTION}, "
            f"{len(carried)} carried")


def main(argv: list[str]) -> int:
    args = _parser().parse_args(argv)
    try:
        summary = build(args.root, args.version, args.out, args.base_root, args.stored)
        size, sha256 = measure(args.out)
    except (ToolError, OSError) as failure:
        print(f"make-update-package: {failure}", file=sys.stderr)
        return 1
    print(summary)
    print(f"bytes {size}")
    print(f"sha256 {sha256}")
    return 0
