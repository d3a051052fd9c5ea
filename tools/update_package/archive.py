"""Writing the update archive: update.json first, then the carried files sorted by
name, each read without following links and checked against its measured digest."""

import hashlib
import json
import os
import zipfile
from pathlib import Path

from install_root.archives import ZIP_TIME
from install_root.failure import ToolError
from install_root.launcher import LAUNCHER

from .contents import RootFile
from .names import DESCRIPTION, FORMAT, RATIO_LIMIT

_CHUNK = 1 << 20


def description(version: str, base_version: str, files: dict[str, RootFile]) -> bytes:
    record = {"format": FORMAT, "v": 1, "version": version,
              "files": {path: {"SHA256": f.sha256, "Bytes": f.size}
                        for path, f in sorted(files.items())}}
    if base_version:
        record["base_version"] = base_version
    return json.dumps(record, sort_keys=True, separators=(",", ":")).encode("utf-8")


def _info(name: str, size: int, method: int) -> zipfile.ZipInfo:
    info = zipfile.ZipInfo(name, date_time=ZIP_TIME)
    info.compress_type = method
    info.create_system = 3
    info.external_attr = (0o100755 if name == LAUNCHER else 0o100644) << 16
    info.file_size = size
    return info


def _copy(out: zipfile.ZipFile, file: RootFile, method: int) -> None:
    sha = hashlib.sha256()
    size = 0
    descriptor = os.open(file.source, os.O_RDONLY | os.O_NOFOLLOW)
    # The size is known up front, so zipfile writes ZIP64 fields only where needed.
    info = _info(file.path, file.size, method)
    with os.fdopen(descriptor, "rb") as source, out.open(info, "w") as target:
        while chunk := source.read(_CHUNK):
            sha.update(chunk)
            size += len(chunk)
            target.write(chunk)
    if sha.hexdigest() != file.sha256 or size != file.size:
        raise ToolError(f"{file.source} changed while the update was being written.")


def _write(target: Path, text: bytes, carried: list[RootFile], method: int,
           stored: set[str]) -> list[str]:
    """Writes the archive; returns the names whose compression went past the launcher's
    expansion limit."""
    with zipfile.ZipFile(target, "w", allowZip64=True) as out:
        out.writestr(_info(DESCRIPTION, len(text), zipfile.ZIP_DEFLATED), text)
        for file in carried:
            _copy(out, file, zipfile.ZIP_STORED if file.path in stored else method)
        return [info.filename for info in out.infolist()[1:]
                if info.file_size and info.file_size // info.compress_size > RATIO_LIMIT]


def write_archive(target: Path, text: bytes, carried: list[RootFile], deflate: bool) -> None:
    """Writes the archive atomically. Files that deflate beyond the expansion limit
    (long runs of one byte) are written again stored."""
    method = zipfile.ZIP_DEFLATED if deflate else zipfile.ZIP_STORED
    carried = sorted(carried, key=lambda f: f.path.encode("utf-8"))
    temporary = target.with_name(f".{target.name}.tmp")
    try:
        stored: set[str] = set()
        while too_deflated := _write(temporary, text, carried, method, stored):
            stored.update(too_deflated)
        with open(temporary, "rb+") as written:
            os.fsync(written.fileno())
        os.replace(temporary, target)
    except BaseException:
        temporary.unlink(missing_ok=True)
        raise


def measure(path: Path) -> tuple[int, str]:
    sha = hashlib.sha256()
    size = 0
    with open(path, "rb") as source:
        while chunk := source.read(_CHUNK):
            sha.update(chunk)
            size += len(chunk)
    return size, sha.hexdigest()
