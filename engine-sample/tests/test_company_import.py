import sqlite3
import unittest

from engine_support import CHEAP_HASHER, Engine, TempFolder, run_entry

from shop_engine.documents import NoDocumentsFolder, folder_name, product_folder


class FolderNameTest(unittest.TestCase):
    def test_names_become_one_safe_folder_name(self):
        for given, expected in [
            ("Corner Shop", "Corner Shop"),
            ("../../etc", "etc"),
            ("..\\..\\Windows", "Windows"),
            ("A/B:C*D?", "A B C D"),
            ("  Shop\x00\n2. ", "Shop 2"),
            ("CON", "Company CON"),
            ("com1.backup", "Company com1.backup"),
            (" ... ", "Company"),
            ("Ü" * 100, "Ü" * 64),
        ]:
            with self.subTest(given=given):
                self.assertEqual(folder_name(given), expected)

    def test_the_documents_product_folder(self):
        self.assertEqual(str(product_folder({"HOME": "/home/ann"}, windows=False)),
                         "/home/ann/Documents/TALVEK POS")
        self.assertEqual(product_folder({"USERPROFILE": "/users/ann", "HOME": "/x"}, windows=True).parts[-3:],
                         ("ann", "Documents", "TALVEK POS"))
        with self.assertRaises(NoDocumentsFolder):
            product_folder({"HOME": "/home/ann"}, windows=True)


class CompanyImportTest(TempFolder):
    def setUp(self):
        super().setUp()
        self.home = self.temp / "home"
        self.documents = self.home / "Documents" / "TALVEK POS"

    def company(self, folder_name, company_name=None):
        folder = self.temp / folder_name
        engine = Engine(folder, hasher=CHEAP_HASHER)
        if company_name:
            engine.handle("auth-setup", {"company_name": company_name, "password": "abcd",
                                         "confirm_password": "abcd"}, "")
        engine.close()
        return folder

    def test_copies_into_a_new_uniquely_named_folder_and_leaves_the_original(self):
        source = self.company("old till", "Corner/Shop")
        before = (source / "shop.sqlite").read_bytes()
        folders = []
        for _ in range(2):
            run = run_entry("--import-company", str(source), home=self.home)
            self.assertEqual((run.returncode, run.stderr), (0, ""))
            folders.append(run.stdout.strip())
        self.assertEqual(folders, [str(self.documents / "Corner Shop"), str(self.documents / "Corner Shop 2")])
        with sqlite3.connect(self.documents / "Corner Shop 2" / "shop.sqlite") as copy:
            self.assertEqual(copy.execute("SELECT name FROM company").fetchone()[0], "Corner/Shop")
        self.assertEqual(sorted(p.name for p in (self.documents / "Corner Shop").iterdir()), ["shop.sqlite"])
        self.assertEqual((source / "shop.sqlite").read_bytes(), before)

    def test_a_company_not_set_up_is_named_after_its_folder(self):
        run = run_entry("--import-company", str(self.company("Old Till")), home=self.home)
        self.assertEqual(run.stdout.strip(), str(self.documents / "Old Till"))

    def test_failures_explain_raise_and_leave_no_folder(self):
        empty = self.temp / "empty"
        empty.mkdir()
        damaged = self.temp / "damaged"
        damaged.mkdir()
        (damaged / "shop.sqlite").write_bytes(b"not a database at all" * 50)
        foreign = self.temp / "foreign"
        foreign.mkdir()
        sqlite3.connect(foreign / "shop.sqlite").execute("CREATE TABLE x (y)").connection.close()
        for folder, explanation in [
            (empty, f"The folder {empty} does not contain shop.sqlite."),
            (damaged, "Could not read"),
            (foreign, "is not a company database of this TALVEK POS version."),
        ]:
            with self.subTest(folder=folder.name):
                run = run_entry("--import-company", str(folder), home=self.home)
                self.assertNotEqual(run.returncode, 0)
                self.assertEqual(run.stdout, "")
                self.assertIn(explanation, run.stderr.splitlines()[0])
                self.assertIn("Traceback", run.stderr)
        self.assertEqual(list(self.documents.iterdir()) if self.documents.exists() else [], [])

    def test_unknown_arguments_are_an_error(self):
        run = run_entry("--serve", home=self.home)
        self.assertNotEqual(run.returncode, 0)
        self.assertIn("usage: commercial_entry", run.stderr)
