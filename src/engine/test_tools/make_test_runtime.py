#!/usr/bin/env python3
"""Prepares the files of the embedded engine tests' install roots with the install-root
builder's own code: OUT/runtime (Debian's Python 3.11 as the package carries it) and
OUT/core.fpk (the engine folder ENGINE as its module archive).

usage: make_test_runtime.py OUT ENGINE TOOLS
"""

import shutil
import sys
from pathlib import Path


def main(out: Path, engine: Path, tools: Path) -> int:
    sys.path.insert(0, str(tools))
    from install_root.failure import ToolError
    from install_root.package_parts import write_engine_archive
    from install_root.runtime import add_linux_runtime

    shutil.rmtree(out, ignore_errors=True)
    out.mkdir(parents=True)
    try:
        add_linux_runtime(out / "runtime")
        write_engine_archive(engine, out / "core.fpk")
    except ToolError as failure:
        print(f"make_test_runtime: {failure}", file=sys.stderr)
        return 1
    (out / "stamp").write_text("")
    return 0


if __name__ == "__main__":
    sys.exit(main(Path(sys.argv[1]), Path(sys.argv[2]), Path(sys.argv[3])))
