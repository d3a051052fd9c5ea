import os
import sqlite3
import unittest

from engine_support import TempFolder

from shop_engine import migrations
from shop_engine.database import open_database


class DatabaseTest(TempFolder):
    def test_an_older_database_is_brought_up_to_date_with_its_data(self):
        path = self.temp / "shop.sqlite"
        conn = sqlite3.connect(path, isolation_level=None)
        migrations.migrate(conn, migrations.MIGRATIONS[:1])
        conn.execute("INSERT INTO company (id, name, created_at) VALUES (1, 'Old Shop', 'then')")
        conn.close()

        conn = open_database(path)
        self.addCleanup(conn.close)
        self.assertEqual(migrations.schema_version(conn), migrations.LATEST)
        self.assertEqual(conn.execute("SELECT name FROM company").fetchone()[0], "Old Shop")
        self.assertEqual(conn.execute("SELECT COUNT(*) FROM products").fetchone()[0], 0)

    def test_unsalted_recovery_digests_end(self):
        path = self.temp / "shop.sqlite"
        conn = sqlite3.connect(path, isolation_level=None)
        migrations.migrate(conn, migrations.MIGRATIONS[:2])
        conn.execute("""INSERT INTO users (username, login_key, display_name, role, password_hash,
                                           recovery_digest, created_at, updated_at)
                        VALUES ('owner', 'owner', 'Owner', 'admin', 'scrypt$x', ?, 'then', 'then')""",
                     ("ab" * 32,))
        conn.close()

        conn = open_database(path)
        self.addCleanup(conn.close)
        rows = conn.execute("SELECT username, recovery_hash FROM users").fetchall()
        self.assertEqual([tuple(row) for row in rows], [("owner", None)])

    @unittest.skipIf(os.name == "nt", "POSIX permissions")
    def test_a_new_database_is_readable_by_its_owner_only(self):
        path = self.temp / "shop.sqlite"
        open_database(path).close()
        self.assertEqual(path.stat().st_mode & 0o777, 0o600)
