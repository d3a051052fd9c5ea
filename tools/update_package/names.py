"""The names and sizes an update package may hold, as the launcher's inspection rules
have them, so that the tool never writes a package the launcher refuses."""

import re

from install_root.failure import ToolError
from install_root.launcher import LAUNCHER

DESCRIPTION = "update.json"
FORMAT = "talvek-pos-update"
NAME_LIMIT = 220
FILE_LIMIT = 8192
EXPANDED_LIMIT = 4294967296
RATIO_LIMIT = 1000

_VERSION = re.compile(r"[0-9]{1,5}(\.[0-9]{1,5}){1,2}")
_DEVICES = {"CON", "PRN", "AUX", "NUL", "CLOCK$"}
_FORBIDDEN = set('<>"|?*\\:')


def version_key(text: str) -> tuple[int, int, int]:
    """The order of release versions: two or three parts of 1 to 5 digits, a missing
    third part counting as 0."""
    if not _VERSION.fullmatch(text):
        raise ToolError(f"Not a release version: {text!r}.")
    parts = [int(part) for part in text.split(".")]
    return (parts + [0])[:3]


def _acceptable_element(element: str) -> bool:
    if element in ("", ".", "..") or element[-1] in ". ":
        return False
    if any(ord(c) < 0x20 or c in _FORBIDDEN for c in element):
        return False
    stem = element.split(".", 1)[0].upper()
    if stem in _DEVICES:
        return False
    return not (len(stem) == 4 and stem[:3] in ("COM", "LPT") and stem[3] in "0123456789")


def check_name(name: str) -> None:
    """Refuses a package path the launcher would refuse."""
    size = len(name.encode("utf-8"))
    if not (name == LAUNCHER or name.startswith("_internal/")) or not 1 <= size <= NAME_LIMIT or \
            not all(_acceptable_element(element) for element in name.split("/")):
        raise ToolError(f"The launcher does not accept this file name in an update: {name!r}.")


def check_paths(paths: list[str]) -> None:
    """Refuses names that differ only in letter case, and a file where another path
    needs a folder."""
    lowered: dict[str, str] = {}
    for path in paths:
        key = path.lower()
        if key in lowered:
            raise ToolError(f"Two package files differ only in letter case: {lowered[key]!r} "
                            f"and {path!r}.")
        lowered[key] = path
    for key, path in lowered.items():
        parts = key.split("/")
        for end in range(1, len(parts)):
            parent = "/".join(parts[:end])
            if parent in lowered:
                raise ToolError(f"A package file is also a folder of another: "
                                f"{lowered[parent]!r} and {path!r}.")
