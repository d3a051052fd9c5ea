"""The Documents product folder and safe, unique names for company folders in it."""

import os
import unicodedata
from pathlib import Path
from typing import Mapping, Optional

PRODUCT_FOLDER = "TALVEK POS"
MAX_FOLDER_NAME = 64
_FORBIDDEN = set('<>:"/\\|?*')
_RESERVED = {"CON", "PRN", "AUX", "NUL", *(f"{p}{n}" for p in ("COM", "LPT") for n in range(1, 10))}


class NoDocumentsFolder(Exception):
    pass


def product_folder(environ: Mapping[str, str] = os.environ, windows: Optional[bool] = None) -> Path:
    """Documents/TALVEK POS in the user's home folder (USERPROFILE on Windows, HOME
    elsewhere)."""
    windows = os.name == "nt" if windows is None else windows
    home = environ.get("USERPROFILE" if windows else "HOME", "")
    if not home:
        raise NoDocumentsFolder("Could not find your Documents folder.")
    return Path(os.path.abspath(home)) / "Documents" / PRODUCT_FOLDER


def folder_name(text: str) -> str:
    """A single folder name valid on Windows and Linux: separators, characters Windows
    forbids and control characters become spaces; no leading or trailing dots or
    spaces; no device names such as CON or COM1."""
    text = unicodedata.normalize("NFC", text)
    kept = "".join(" " if c in _FORBIDDEN or unicodedata.category(c) in ("Cc", "Cs", "Co", "Cn")
                   else c for c in text)
    name = " ".join(kept.split()).strip(" .")[:MAX_FOLDER_NAME].strip(" .")
    if not name:
        return "Company"
    if name.split(".")[0].strip().upper() in _RESERVED:
        return f"Company {name}"
    return name


def create_unique_folder(parent: Path, base: str) -> Path:
    """Creates parent/base, or parent/"base 2", "base 3", ... when taken; the new
    folder is always a direct child of parent."""
    base = folder_name(base)
    for number in range(1, 1000):
        candidate = parent / (base if number == 1 else f"{base} {number}")
        if candidate.parent != parent:
            raise ValueError(f"{candidate} is not inside {parent}")
        try:
            candidate.mkdir(mode=0o700)
            return candidate
        except FileExistsError:
            continue
    raise FileExistsError(f"Too many company folders named {base} in {parent}.")
