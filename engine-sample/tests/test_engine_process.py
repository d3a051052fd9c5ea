import sqlite3

from engine_support import OWNER_PASSWORD, EngineProcess, TempFolder, write_engine_archive

from shop_engine import migrations
from shop_engine.protocol import MAX_LINE_BYTES


class EngineProcessTest(TempFolder):
    def test_bad_lines_get_one_error_line_each_and_the_loop_goes_on(self):
        workspace = self.temp / "Café Ω"
        with EngineProcess(workspace) as engine:
            for line, error in [
                (b"not json", "The request is not valid JSON."),
                (b"", "The request is not valid JSON."),
                (b"[]", "The request must be a JSON object."),
                (b'"state"', "The request must be a JSON object."),
                (b'{"path":5}', "The request has no path."),
                (b'{"path":"state","session":5}', "The request's session must be text."),
                (b'{"path":"state","body":NaN}', "The request is not valid JSON."),
                (b'{"path":"st\xffate"}', "The request is not valid UTF-8 text."),
                (b'{"path":"auth-state","body":"\\ud800"}', "The request is not valid UTF-8 text."),
                (b"[" * 100_000, "The request is nested too deeply."),
                (b"x" * (MAX_LINE_BYTES + 10), "The request is too large."),
                (b'{"path":"no-such-path"}', "Unknown request path no-such-path."),
            ]:
                with self.subTest(line=line[:40]):
                    self.assertEqual(engine.send_line(line), {"ok": False, "error": error})
            self.assertEqual(engine.call("state"), {"ok": True, "result": {
                "ready": True, "schema_version": migrations.LATEST, "setup_required": True}})
            status, log = engine.finish()
        self.assertEqual((status, log), (0, ""))
        self.assertTrue((workspace / "shop.sqlite").is_file())

    def test_sessions_end_with_the_engine_and_records_remain(self):
        workspace = self.temp / "shop"
        archive = write_engine_archive(self.temp / "core.fpk")
        with EngineProcess(workspace, archive) as engine:
            setup = engine.call("auth-setup", {"company_name": "Corner Shop", "password": OWNER_PASSWORD,
                                               "confirm_password": OWNER_PASSWORD})
            self.assertTrue(setup["ok"], setup)
            self.assertTrue(engine.session)
            self.assertTrue(engine.call("auth-state")["result"]["authenticated"])
            self.assertTrue(engine.call("draft-save", {"id": "tab-1", "content": {"n": 1}})["ok"])
            self.assertEqual(engine.call("stop"), {"ok": True, "result": {"stopped": True}})
            self.assertEqual(engine.call("drafts-list")["error"], "Sign in to continue.")
            self.assertEqual(engine.finish()[0], 0)

        with EngineProcess(workspace) as engine:
            engine.session = "token from the previous run"
            self.assertFalse(engine.call("auth-state")["result"]["authenticated"])
            self.assertTrue(engine.call("auth-login", {"password": OWNER_PASSWORD})["ok"])
            self.assertEqual(engine.call("drafts-list")["result"]["drafts"][0]["content"], {"n": 1})
            self.assertEqual(engine.finish()[0], 0)

    def test_an_unusable_database_is_reported_by_state(self):
        workspace = self.temp / "broken"
        workspace.mkdir()
        (workspace / "shop.sqlite").write_bytes(b"this is not a database" * 100)
        with EngineProcess(workspace) as engine:
            for path in ("state", "auth-state"):
                response = engine.call(path)
                self.assertFalse(response["ok"])
                self.assertIn("Could not open the shop database", response["error"])
            status, log = engine.finish()
        self.assertEqual(status, 0)
        self.assertIn("Could not open the shop database", log)

    def test_a_newer_schema_is_refused_untouched(self):
        workspace = self.temp / "newer"
        workspace.mkdir()
        with sqlite3.connect(workspace / "shop.sqlite") as conn:
            conn.execute("PRAGMA user_version = 99")
        before = (workspace / "shop.sqlite").read_bytes()
        with EngineProcess(workspace) as engine:
            self.assertIn("newer than this engine", engine.call("state")["error"])
            engine.finish()
        self.assertEqual((workspace / "shop.sqlite").read_bytes(), before)
