"""tools/make-install-root: a complete install root for an interface document and an
engine, with the launcher built for its package manifest."""

import argparse
import sys
from pathlib import Path

from .assemble import PackageSources, assemble
from .failure import ToolError
from .files import replace_if_changed
from .launcher import BUILD_SETTINGS, LAUNCHER, TARGETS, build_launcher
from .manifest import INTERNAL, collect, render
from .output import staged_output


def _extra(text: str) -> tuple[Path, str]:
    source, separator, relative = text.partition("=")
    if not separator or not source or not relative:
        raise argparse.ArgumentTypeError(f"expected SRC=RELPATH, got {text!r}")
    return Path(source), relative


def _setting(text: str) -> tuple[str, str]:
    name, separator, value = text.partition("=")
    if not separator or name not in BUILD_SETTINGS:
        raise argparse.ArgumentTypeError(
            f"expected NAME=VALUE with NAME one of {', '.join(BUILD_SETTINGS)}, got {text!r}")
    if name == "TALVEK_TRUSTED_CA_FILE" and value:
        value = str(Path(value).absolute())
    return name, value


def _parser() -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(
        prog="tools/make-install-root",
        description="Builds an install root: TALVEK POS.exe beside _internal, with the "
        "package manifest of that _internal compiled into the launcher.")
    parser.add_argument("--interface", type=Path, metavar="FILE",
                        help="the interface HTML document, stored as interface.fpk")
    parser.add_argument("--engine", type=Path, metavar="DIR",
                        help="the engine folder (entry module commercial_entry), stored as "
                        "core.fpk")
    parser.add_argument("--target", choices=TARGETS, help="the launcher's build target")
    parser.add_argument("--out", type=Path, metavar="DIR",
                        help="the install root to write; an earlier one there is replaced")
    parser.add_argument("--runtime", type=Path, metavar="DIR",
                        help="windows targets: the Windows engine runtime folder "
                        "(python315.dll ...)")
    parser.add_argument("--browser", type=Path, metavar="DIR",
                        help="a folder holding fixed-version browser runtime folders")
    parser.add_argument("--extra", type=_extra, action="append", default=[],
                        metavar="SRC=RELPATH", help="also put file or folder SRC at "
                        "_internal/RELPATH (repeatable)")
    parser.add_argument("--from-internal", type=Path, metavar="DIR",
                        help="skip assembly: use the existing package folder DIR (named "
                        "_internal); the launcher is written beside it")
    parser.add_argument("--setting", type=_setting, action="append", default=[],
                        metavar="NAME=VALUE", help="build the launcher with this build setting "
                        "(repeatable; see README); each set of settings has its own build folder")
    parser.add_argument("--manifest", type=Path, metavar="FILE",
                        help="also write the generated manifest source to FILE")
    return parser


def _sources(args: argparse.Namespace, parser: argparse.ArgumentParser) -> PackageSources:
    missing = [f"--{name}" for name in ("interface", "engine", "target", "out")
               if getattr(args, name) is None]
    if missing:
        parser.error(f"missing {', '.join(missing)}")
    if args.runtime and args.target == "linux":
        parser.error("--runtime is for the windows targets; linux ships Debian's Python 3.11")
    return PackageSources(args.interface, args.engine, args.target, args.runtime,
                          args.browser, args.extra)


def finish(root: Path, target: str | None, manifest_copy: Path | None,
           settings: dict[str, str]) -> int:
    """Generates the manifest of root/_internal, writes the launcher built for it with
    the build settings into root and returns the number of package files."""
    entries = collect(root)
    text = render(entries)
    if manifest_copy:
        replace_if_changed(manifest_copy, text)
    if target:
        build_launcher(target, text, root / LAUNCHER, settings)
    return len(entries)


def main(argv: list[str]) -> int:
    parser = _parser()
    args = parser.parse_args(argv)
    settings = dict(args.setting)
    if len(settings) != len(args.setting):
        parser.error("each --setting NAME may be given once")
    if settings and not args.target:
        parser.error("--setting needs --target")
    try:
        if args.from_internal:
            assembly = [name for name in ("interface", "engine", "out", "runtime", "browser")
                        if getattr(args, name) is not None] + (["extra"] if args.extra else [])
            if assembly:
                parser.error(f"--from-internal cannot be combined with --{', --'.join(assembly)}")
            if not args.target and not args.manifest:
                parser.error("--from-internal needs --target, --manifest or both")
            if args.from_internal.name != INTERNAL:
                raise ToolError(f"{args.from_internal} is not a package folder named {INTERNAL}.")
            root = args.from_internal.absolute().parent
            count = finish(root, args.target, args.manifest, settings)
        else:
            sources = _sources(args, parser)
            with staged_output(args.out) as staging:
                assemble(sources, staging)
                count = finish(staging, sources.target, args.manifest, settings)
            root = args.out.absolute()
    except (ToolError, OSError) as failure:
        print(f"make-install-root: {failure}", file=sys.stderr)
        return 1
    launcher = 1 if args.target else 0
    print(f"{root}: {count + launcher} files ({count} in the package manifest)")
    return 0
