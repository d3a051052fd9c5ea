from engine_support import EngineCase

from shop_engine import peripherals

CONFIG = {
    "receipt": {"PAPER": "58"},
    "printer": {"mode": "escpos", "name": "Till printer", "copies": 2, "cut": False},
    "drawer": {"enabled": True, "connection": "usb-serial", "printer": "", "port": "COM3",
               "command": "1b 70 00 19 fa", "baud": 19200.0, "pin": 1, "on": 50, "off": 200},
}
SAVED = {
    "Receipt": {"paper": "58"},
    "Printer": {"Mode": "escpos", "Name": "Till printer", "Copies": 2, "Cut": False},
    "Drawer": {"Enabled": True, "Connection": "usb-serial", "Printer": "", "Port": "COM3",
               "Command": "1b 70 00 19 fa", "Baud": 19200, "Pin": 1, "On": 50, "Off": 200},
}


class PeripheralSettingsTest(EngineCase):
    def setUp(self):
        super().setUp()
        self.set_up_company()

    def test_defaults_until_saved_then_the_saved_configuration_after_a_restart(self):
        self.assertEqual(self.result("peripheral-settings"), peripherals.DEFAULTS)
        self.assertEqual(self.result("peripheral-settings-save", CONFIG), SAVED)
        self.engine.close()
        self.engine = self.open_engine()
        self.result("auth-login", {"password": "owner-pass"})
        self.assertEqual(self.result("peripheral-settings"), SAVED)

    def test_members_left_out_keep_their_defaults(self):
        saved = self.result("peripheral-settings-save", {"Drawer": {"Enabled": True}})
        self.assertEqual(saved, {**peripherals.DEFAULTS,
                                 "Drawer": {**peripherals.DEFAULTS["Drawer"], "Enabled": True}})

    def test_invalid_settings_are_refused_and_nothing_changes(self):
        self.result("peripheral-settings-save", CONFIG)
        for change, error in [
            ({"Receipt": {"paper": "A3"}}, "Receipt.paper must be one of: 58, 80, A4, A4-landscape, A5, Letter."),
            ({"Printer": {"Mode": "laser"}}, "Printer.Mode must be one of: driver, escpos."),
            ({"Printer": {"Copies": 0}}, "Printer.Copies must be between 1 and 10."),
            ({"Printer": {"Cut": "yes"}}, "Printer.Cut must be true or false."),
            ({"Drawer": {"Command": "1b7"}}, "Drawer.Command must be hexadecimal bytes, for example 1B 70 00 19 FA."),
            ({"Drawer": {"Command": "1g"}}, "Drawer.Command must be hexadecimal bytes, for example 1B 70 00 19 FA."),
            ({"Drawer": {"Baud": 9600.5}}, "Drawer.Baud must be a whole number."),
            ({"Drawer": {"Colour": "red"}}, "Unknown peripheral setting Drawer.Colour."),
            ({"Scanner": {}}, "Unknown peripheral setting group Scanner."),
            ({"Drawer": []}, "Peripheral setting group Drawer must be an object."),
        ]:
            with self.subTest(change=change):
                self.assertEqual(self.refusal("peripheral-settings-save", change), error)
        self.assertEqual(self.refusal("peripheral-settings-save", [CONFIG]),
                         "The request body must be a JSON object.")
        self.assertEqual(self.result("peripheral-settings"), SAVED)

    def test_only_administrators_save(self):
        self.add_staff("sam")
        sam = self.sign_in("sam", "staff-pass")
        self.assertEqual(self.refusal("peripheral-settings-save", CONFIG, session=sam),
                         "Only administrators can change peripheral settings.")
        self.assertEqual(self.result("peripheral-settings", session=sam), peripherals.DEFAULTS)


class HardwareJournalTest(EngineCase):
    def setUp(self):
        super().setUp()
        self.set_up_company()

    def begin(self, job_id, kind="print"):
        return self.call("hardware-begin", {"id": job_id, "kind": kind,
                                            "details": "Saved peripheral configuration"})

    def test_a_job_id_is_claimed_once_and_then_answers_its_status(self):
        self.assertEqual(self.begin("job-1")["result"], {"claimed": True, "status": "claimed"})
        self.assertEqual(self.begin("job-1", "drawer")["result"], {"claimed": False, "status": "claimed"})
        self.result("hardware-finish", {"id": "job-1", "status": "failed", "details": "Paper out"})
        self.assertEqual(self.begin("job-1")["result"], {"claimed": False, "status": "failed"})
        self.assertEqual(self.refusal("hardware-finish", {"id": "job-1", "status": "queued"}),
                         "This hardware job is already finished.")
        row = self.engine.conn.execute("SELECT kind, status, details FROM hardware_jobs").fetchone()
        self.assertEqual(tuple(row), ("print", "failed", "Paper out"))

    def test_job_ids_and_kinds_are_checked(self):
        self.assertTrue(self.begin("é" * 50)["ok"])  # 100 bytes
        for body, error in [
            ({"id": "x" * 101, "kind": "print"}, "A hardware job id is text of 1 to 100 bytes."),
            ({"id": 7, "kind": "print"}, "A hardware job id is text of 1 to 100 bytes."),
            ({"id": "", "kind": "print"}, "A hardware job id is text of 1 to 100 bytes."),
            ({"id": "job-2", "kind": "scan"}, 'A hardware job is of kind "print" or "drawer".'),
        ]:
            with self.subTest(body=body):
                self.assertEqual(self.refusal("hardware-begin", body), error)
        for body, error in [
            ({"id": "job-2", "status": "queued"}, "There is no hardware job with this id."),
            ({"id": "job-2", "status": "done"}, 'A finished hardware job has the status "queued" or "failed".'),
        ]:
            with self.subTest(body=body):
                self.assertEqual(self.refusal("hardware-finish", body), error)
