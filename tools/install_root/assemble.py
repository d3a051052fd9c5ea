"""Assembles the package folder `_internal` of an install root."""

from dataclasses import dataclass, field
from pathlib import Path

from . import runtime
from .failure import ToolError
from .files import copy_file, copy_tree, package_path, write_file
from .manifest import INTERNAL
from .notices import NOTICES, render_notices
from .package_parts import interface_package, read_interface, write_engine_archive


@dataclass
class PackageSources:
    interface: Path
    engine: Path
    target: str
    windows_runtime: Path | None = None
    browsers: Path | None = None
    extras: list[tuple[Path, str]] = field(default_factory=list)


def assemble(sources: PackageSources, root: Path) -> None:
    """Writes root/_internal from the sources; root/_internal must not exist yet."""
    internal = root / INTERNAL
    internal.mkdir(mode=0o755)
    write_file(internal / "interface.fpk", interface_package(read_interface(sources.interface)))
    write_engine_archive(sources.engine, internal / "core.fpk")
    components = []
    if sources.target == "linux":
        components += runtime.add_linux_runtime(internal / "runtime")
    elif sources.windows_runtime:
        components += runtime.add_windows_runtime(sources.windows_runtime, internal / "runtime")
    if sources.browsers:
        components += runtime.add_browsers(sources.browsers, internal / "browser")
    write_file(internal / NOTICES, render_notices(components).encode("utf-8"))
    for source, relative in sources.extras:
        target = internal / package_path(relative)
        if source.is_dir() and not source.is_symlink():
            if target.exists():
                raise ToolError(f"Two sources were given for the package folder {target}.")
            copy_tree(source, target)
        else:
            copy_file(source, target)
    if not (internal / "runtime").is_dir():
        print("note: the install root has no engine runtime; the engine cannot start from it.")
