"""Writing an install root so that its folder is replaced in one step."""

import os
import shutil
import tempfile
from contextlib import contextmanager
from pathlib import Path
from typing import Iterator

from .failure import ToolError
from .launcher import LAUNCHER
from .manifest import INTERNAL


def _replaceable(out: Path) -> bool:
    """Only an empty folder or an earlier install root is ever replaced."""
    names = set(os.listdir(out))
    return not names or INTERNAL in names or LAUNCHER in names


@contextmanager
def staged_output(out: Path) -> Iterator[Path]:
    """Yields a fresh sibling folder of out to build in; when the block succeeds, the
    sibling takes out's place, otherwise it is removed and out stays as it was."""
    out = out.absolute()
    if out.is_symlink() or (out.exists() and not out.is_dir()):
        raise ToolError(f"The output {out} exists and is not a folder.")
    if out.is_dir() and not _replaceable(out):
        raise ToolError(f"The output folder {out} is not empty and holds no install root; "
                        "it is not replaced.")
    out.parent.mkdir(parents=True, exist_ok=True)
    staging = Path(tempfile.mkdtemp(prefix=f".{out.name}.", suffix=".new", dir=out.parent))
    try:
        os.chmod(staging, 0o755)
        yield staging
    except BaseException:
        shutil.rmtree(staging, ignore_errors=True)
        raise
    if out.exists():
        previous = Path(tempfile.mkdtemp(prefix=f".{out.name}.", suffix=".old", dir=out.parent))
        os.rename(out, previous / "root")
        os.rename(staging, out)
        shutil.rmtree(previous, ignore_errors=True)
    else:
        os.rename(staging, out)
