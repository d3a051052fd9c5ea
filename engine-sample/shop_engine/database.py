"""Opening shop.sqlite."""

import os
import sqlite3
from pathlib import Path

from .migrations import migrate

DATABASE_NAME = "shop.sqlite"


def open_database(path: Path) -> sqlite3.Connection:
    """Opens (creating when missing, owner-only) and migrates the database. The
    connection is in autocommit mode: callers group statements with transaction()."""
    if not path.exists():
        os.close(os.open(path, os.O_WRONLY | os.O_CREAT, 0o600))
    conn = sqlite3.connect(str(path), isolation_level=None, timeout=5.0)
    try:
        conn.row_factory = sqlite3.Row
        conn.execute("PRAGMA foreign_keys = ON")
        # A completed sale must survive a power cut, so every commit reaches the disk.
        conn.execute("PRAGMA synchronous = FULL")
        # Before the switch to WAL, which rewrites the header of a database that may
        # turn out to be too new for this engine.
        migrate(conn)
        conn.execute("PRAGMA journal_mode = WAL")
    except BaseException:
        conn.close()
        raise
    return conn

