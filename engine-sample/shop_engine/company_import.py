"""Importing an existing company: its shop.sqlite is copied into a new company folder
in the Documents product folder; the original is only read."""

import os
import sqlite3
from pathlib import Path

from .database import DATABASE_NAME
from .documents import create_unique_folder, product_folder
from .migrations import LATEST, schema_version


class CompanyImportError(Exception):
    pass


def _company_name(source: sqlite3.Connection) -> str:
    has_table = source.execute(
        "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'company'").fetchone()
    row = source.execute("SELECT name FROM company WHERE id = 1").fetchone() if has_table else None
    return row[0] if row and isinstance(row[0], str) else ""


def _open_source(database: Path) -> sqlite3.Connection:
    source = sqlite3.connect(database.resolve().as_uri() + "?mode=ro", uri=True, timeout=5.0)
    try:
        check = source.execute("PRAGMA quick_check").fetchone()
        if check is None or check[0] != "ok":
            raise CompanyImportError(f"{database} is damaged: {check[0] if check else 'unreadable'}.")
        if not 1 <= schema_version(source) <= LATEST:
            raise CompanyImportError(
                f"{database} is not a company database of this TALVEK POS version.")
    except BaseException:
        source.close()
        raise
    return source


def _copy(source: sqlite3.Connection, target: Path) -> None:
    """Copies through SQLite's backup, which reads a consistent snapshot even while
    another process has the database open; the copy appears under its final name only
    when complete."""
    partial = target.with_name(target.name + ".part")
    os.close(os.open(partial, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600))
    copy = sqlite3.connect(str(partial))
    try:
        source.backup(copy)
    finally:
        copy.close()
    os.replace(partial, target)


def import_company(folder: Path, documents: Path) -> Path:
    """The new company folder holding a copy of folder/shop.sqlite."""
    database = folder / DATABASE_NAME
    if not database.is_file():
        raise CompanyImportError(f"The folder {folder} does not contain {DATABASE_NAME}.")
    try:
        source = _open_source(database)
    except sqlite3.Error as cause:
        raise CompanyImportError(f"Could not read {database}: {cause}.") from cause
    try:
        documents.mkdir(mode=0o700, parents=True, exist_ok=True)
        target = create_unique_folder(documents, _company_name(source) or folder.resolve().name)
        try:
            _copy(source, target / DATABASE_NAME)
        except BaseException:
            for leftover in target.iterdir():
                leftover.unlink()
            target.rmdir()
            raise
    except (OSError, sqlite3.Error, ValueError) as cause:
        raise CompanyImportError(f"Could not copy the company into {documents}: {cause}") from cause
    finally:
        source.close()
    return target


def run(folder: str, out, err) -> None:
    """Imports and writes the new folder to `out`; on failure writes the reason to
    `err` and raises."""
    try:
        target = import_company(Path(folder), product_folder())
    except Exception as cause:
        err.write(f"{cause}\n")
        err.flush()
        raise
    out.write(f"{target}\n")
    out.flush()
