"""The schema of shop.sqlite, one entry per version. PRAGMA user_version records the
version a database has reached; each step runs in its own transaction."""

import sqlite3
from typing import Sequence

from .transactions import transaction

ACCOUNTS_AND_DEVICES = (
    """CREATE TABLE company (
        id INTEGER PRIMARY KEY CHECK (id = 1),
        name TEXT NOT NULL,
        created_at TEXT NOT NULL)""",
    """CREATE TABLE users (
        id INTEGER PRIMARY KEY,
        username TEXT NOT NULL,
        login_key TEXT NOT NULL UNIQUE,
        display_name TEXT NOT NULL,
        role TEXT NOT NULL CHECK (role IN ('admin', 'staff')),
        enabled INTEGER NOT NULL DEFAULT 1 CHECK (enabled IN (0, 1)),
        password_hash TEXT NOT NULL,
        recovery_digest TEXT UNIQUE,
        created_at TEXT NOT NULL,
        updated_at TEXT NOT NULL)""",
    """CREATE TABLE settings (
        name TEXT PRIMARY KEY,
        value TEXT NOT NULL,
        updated_at TEXT NOT NULL)""",
    """CREATE TABLE hardware_jobs (
        id TEXT PRIMARY KEY,
        kind TEXT NOT NULL,
        status TEXT NOT NULL,
        details TEXT NOT NULL,
        user_id INTEGER REFERENCES users (id),
        started_at TEXT NOT NULL,
        finished_at TEXT)""",
)

SHOP = (
    """CREATE TABLE products (
        id INTEGER PRIMARY KEY,
        name TEXT NOT NULL,
        sku TEXT UNIQUE,
        price INTEGER NOT NULL CHECK (price >= 0),
        archived INTEGER NOT NULL DEFAULT 0 CHECK (archived IN (0, 1)),
        created_at TEXT NOT NULL,
        updated_at TEXT NOT NULL)""",
    """CREATE TABLE sales (
        id INTEGER PRIMARY KEY,
        receipt_number TEXT NOT NULL UNIQUE,
        business_day TEXT NOT NULL,
        created_at TEXT NOT NULL,
        user_id INTEGER NOT NULL REFERENCES users (id),
        cashier_name TEXT NOT NULL,
        total INTEGER NOT NULL,
        payment_method TEXT NOT NULL,
        paid INTEGER NOT NULL,
        change_given INTEGER NOT NULL)""",
    "CREATE INDEX sales_by_day ON sales (business_day)",
    """CREATE TABLE sale_lines (
        sale_id INTEGER NOT NULL REFERENCES sales (id),
        line INTEGER NOT NULL,
        product_id INTEGER REFERENCES products (id),
        name TEXT NOT NULL,
        unit_price INTEGER NOT NULL,
        quantity INTEGER NOT NULL,
        total INTEGER NOT NULL,
        PRIMARY KEY (sale_id, line))""",
    """CREATE TABLE drafts (
        id TEXT PRIMARY KEY,
        label TEXT NOT NULL,
        content TEXT NOT NULL,
        user_id INTEGER REFERENCES users (id),
        updated_at TEXT NOT NULL)""",
)

# Recovery codes were kept as plain SHA-256 digests; they become salted scrypt hashes,
# which cannot be made from the digests, so the old codes end (new ones are issued on
# the account forms).
SALTED_RECOVERY_CODES = (
    "ALTER TABLE users RENAME COLUMN recovery_digest TO recovery_hash",
    "UPDATE users SET recovery_hash = NULL",
)

MIGRATIONS: Sequence[Sequence[str]] = (ACCOUNTS_AND_DEVICES, SHOP, SALTED_RECOVERY_CODES)
LATEST = len(MIGRATIONS)


class DatabaseTooNew(Exception):
    pass


def schema_version(conn: sqlite3.Connection) -> int:
    return conn.execute("PRAGMA user_version").fetchone()[0]


def migrate(conn: sqlite3.Connection, migrations: Sequence[Sequence[str]] = MIGRATIONS) -> None:
    """Brings a database opened in autocommit mode up to the last version."""
    current = schema_version(conn)
    if current > len(migrations):
        raise DatabaseTooNew(
            f"shop.sqlite has schema version {current}, newer than this engine's "
            f"{len(migrations)}. Open it with the newer TALVEK POS.")
    for version in range(current + 1, len(migrations) + 1):
        with transaction(conn):
            for statement in migrations[version - 1]:
                conn.execute(statement)
            # PRAGMA takes no parameters; version is an int from the loop above.
            conn.execute(f"PRAGMA user_version = {int(version)}")
