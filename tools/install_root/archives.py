"""Deterministic archives: the same input gives the same bytes, so an unchanged part
of the package keeps its digest."""

import gzip
import zipfile
from pathlib import Path
from typing import Iterable

# The earliest time a ZIP entry can carry.
ZIP_TIME = (1980, 1, 1, 0, 0, 0)


def write_zip(target: Path, members: Iterable[tuple[str, bytes]]) -> None:
    """Writes members (name with "/" separators, content) sorted by name."""
    with zipfile.ZipFile(target, "x", compression=zipfile.ZIP_DEFLATED) as out:
        for name, data in sorted(members, key=lambda member: member[0].encode("utf-8")):
            info = zipfile.ZipInfo(name, date_time=ZIP_TIME)
            info.compress_type = zipfile.ZIP_DEFLATED
            info.create_system = 3
            info.external_attr = 0o100644 << 16
            out.writestr(info, data)


def gzip_bytes(data: bytes) -> bytes:
    return gzip.compress(data, compresslevel=9, mtime=0)
