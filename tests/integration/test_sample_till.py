"""The sample interface in the real launcher under Xvfb: a new company set up in the native
forms (typed into with xdotool), products added, a cash sale with its receipt printed as
an ESC/POS raster through a raw CUPS queue, the cash drawer opened from the settings, a
test receipt refused for a printer that is not installed, and the receipt printed again
through a PostScript driver queue; then the window closed and the engine's records read.

A driver script appended to a copy of interface-sample/pos-app.html walks the sample's
own DOM (sample_till_driver.js) and reports through page_watch.js, which lets the test
fail as soon as the page shows that an answer is not coming; the
printers are a private CUPS scheduler (scripts/demo-printer) whose queues keep every job
as a file."""

import contextlib
import json
import math
import os
import re
import shutil
import sqlite3
import subprocess
import tempfile
import unittest
import zlib
from pathlib import Path

import harness
from harness import DesktopCase, close_keeping_receipts, find_window, wait_until

HERE = Path(__file__).resolve().parent
RECEIPTS = "TALVEK-Demo-Receipts"  # the raw queue of scripts/demo-printer
OFFICE = "TALVEK-Test-Office"  # a queue with the generic PostScript driver
MISSING = "TALVEK-Not-Installed"
COMPANY = "Corner Shop"
PASSWORD = "till-owner-7"

PLAN = {
    "products": [{"name": "Flat white", "price": "3.20", "sku": "1001"},
                 {"name": "Croissant", "price": "2.75", "sku": "1002"}],
    "basket": ["Flat white", "Flat white", "Croissant"],
    "cash": ["1", "0"],
    "receiptPrinter": {"mode": "escpos", "printer": RECEIPTS, "paper": "80", "copies": 1},
    "missingPrinter": MISSING,
    "driverPrinter": {"mode": "driver", "printer": OFFICE, "paper": "A4", "copies": 2},
    # Generous limits for slow machines; nothing is measured. A lost answer fails the
    # test much sooner (harness.watch_page).
    "signInSeconds": 300,
    "stepSeconds": 120,
}

QUEUED = {"ok": True, "result": {"queued": True}}
NO_PRINTER = "The printer or class does not exist."
DRAWER_PULSE = bytes.fromhex("1b700019fa")  # ESC p, pin 0, the saved on and off times

def sample_till_root() -> Path:
    """The sample interface carrying the driver and its plan."""
    plan = json.dumps(PLAN).replace("<", "\\u003c")
    driver = (HERE / "sample_till_driver.js").read_text("utf-8")
    return harness.driven_interface_root(
        "sample-till", driver, f'<script id="e2e-plan" type="application/json">{plan}</script>\n')


class PrivateCups:
    """scripts/demo-printer's scheduler with its raw queue writing into receipts/, and a
    queue with the generic PostScript driver writing into office/, in a new folder. A job
    whose filters fail is aborted, so that it does not hold the queue."""

    def __init__(self):
        folder = Path(tempfile.mkdtemp(prefix="talvek-cups-", dir=harness.work_folder()))
        # The filters run as CUPS's own user, which must reach them through this folder.
        folder.chmod(0o711)
        self.folder = folder
        self.receipts = folder / "receipts"
        self.office = folder / "office"
        self.office.mkdir(parents=True)
        self.process = subprocess.Popen(
            [str(harness.REPOSITORY / "scripts" / "demo-printer"), str(folder / "cups"),
             str(self.receipts)], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        try:
            line = self.process.stdout.readline()
            if not line.startswith("CUPS_SERVER="):
                raise RuntimeError(f"the private CUPS scheduler did not start: {line}")
            self.server = line.strip().partition("=")[2]
            drivers = folder / "ppd"
            self.lp(["ppdc", "-d", str(drivers), "/usr/share/cups/drv/sample.drv"])
            self.lp(["lpadmin", "-h", self.server, "-p", OFFICE, "-E", "-v",
                     f"talvekdemo:{self.office}", "-P", str(drivers / "generic.ppd"),
                     "-o", "printer-error-policy=abort-job"])
        except BaseException:
            self.stop()
            raise

    @staticmethod
    def lp(command: list[str]) -> str:
        done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                              timeout=120)
        if done.returncode != 0:
            raise RuntimeError(f"{command[0]} failed: {done.stderr}")
        return done.stdout

    def idle(self) -> bool:
        return self.lp(["lpstat", "-h", self.server, "-o"]).strip() == ""

    def stop(self):
        self.process.terminate()
        self.process.communicate(timeout=60)
        shutil.rmtree(self.folder, ignore_errors=True)


def thermal_raster(test: unittest.TestCase, data: bytes, width: int, height: int) -> bytes:
    """Checks one cut ESC/POS copy of a width × height raster (initialise, GS v 0 bands of
    at most 256 rows, three line feeds, full cut) and returns the raster it carries."""
    test.assertEqual(data[:2], b"\x1b\x40")
    at, raster, left = 2, bytearray(), height
    while left:
        rows = min(256, left)
        test.assertEqual(data[at:at + 8],
                         bytes([0x1D, 0x76, 0x30, 0, width // 8, 0, rows % 256, rows // 256]))
        raster += data[at + 8:at + 8 + rows * width // 8]
        at += 8 + rows * width // 8
        left -= rows
    test.assertEqual(data[at:], b"\n\n\n\x1d\x56\x00")
    return bytes(raster)


def a4_pages(width: int, height: int) -> int:
    """Pages of one copy of a width × height receipt on A4: the launcher lays A4 out at
    600 pixels an inch (4960 × 7015) with margins of a twelfth of an inch (50 pixels) and
    scales the image to the printable width."""
    return math.ceil(height / ((7015 - 100) * width // (4960 - 100)))


@unittest.skipIf(harness.WINDOWS, "no Windows engine runtime and no CUPS under Wine")
@unittest.skipUnless(os.environ.get("DISPLAY") and shutil.which("xdotool") and
                     shutil.which("cupsd", path="/usr/sbin"), "needs a display, xdotool and cupsd")
class SampleTill(DesktopCase):
    def setUp(self):
        self.root = sample_till_root()
        self.folder = Path(tempfile.mkdtemp(prefix="talvek-till-", dir=harness.work_folder()))
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.home = self.folder / "home"
        self.home.mkdir()
        self.shop = self.folder / "Shop"
        self.printers = PrivateCups()
        self.addCleanup(self.printers.stop)

    def start_till(self) -> subprocess.Popen:
        """The launcher on the shop, printing through the private scheduler; its output
        goes to a file, as a long run could fill a pipe."""
        env = self.environment(display=True, CUPS_SERVER=self.printers.server)
        with open(self.folder / "launcher-output.txt", "wb") as output:
            launcher = subprocess.Popen(
                harness.launcher_command(self.root, ["--data", str(self.shop)]), env=env,
                stdin=subprocess.DEVNULL, stdout=output, stderr=subprocess.STDOUT)
        self.addCleanup(self.end, launcher)
        self.launcher = launcher
        return launcher

    def native_form(self, title: str) -> str:
        """The native form with this title once it has opened: it writes its status record
        after fading in, just before it takes input."""
        def opened():
            if self.launcher.poll() is not None:
                raise AssertionError(f"the launcher ended with {self.launcher.returncode} "
                                     f"before the form {title!r} opened")
            try:
                record = json.loads((self.shop / "native-ui-status.json").read_text())
            except (FileNotFoundError, json.JSONDecodeError):
                return None
            return record.get("title") == f"TALVEK POS · {title}" and find_window(title)
        form = wait_until(opened, f"the form {title!r}", 120)
        subprocess.run(["xdotool", "windowfocus", "--sync", form], check=True)
        return form

    def set_up_company(self):
        """Fills the native set-up form as a person would and closes the recovery code
        form without saving the code."""
        self.native_form("Create your company")
        for index, text in enumerate((COMPANY, PASSWORD, PASSWORD)):
            if index:
                subprocess.run(["xdotool", "key", "Tab"], check=True)
            subprocess.run(["xdotool", "type", "--delay", "20", text], check=True)
        subprocess.run(["xdotool", "key", "Return"], check=True)
        self.native_form("Save recovery code")
        subprocess.run(["xdotool", "key", "Escape"], check=True)

    def test_a_sale_printed_through_cups_and_the_drawer_opened_from_the_settings(self):
        launcher = self.start_till()
        window = wait_until(lambda: find_window("^TALVEK POS$"), "the window", 120)
        self.set_up_company()

        def finished(report):
            return report if report.get("done") or report.get("failure") else None

        try:
            report = harness.watch_page(launcher, self.shop, finished, "the till session", 900,
                                        lambda: find_window("^TALVEK POS · ") is not None,
                                        stall=45)
        finally:
            subprocess.run(["import", "-window", "root",
                            str(harness.work_folder() / "sample-till.png")])
        self.assertEqual(report["failure"], "", report)
        self.assertEqual(report["company"], COMPANY)
        self.assertTrue({RECEIPTS, OFFICE} <= set(report["printers"]), report["printers"])
        self.assertEqual([job["kind"] for job in report["jobs"]],
                         ["print", "drawer", "print", "print"])
        receipt, drawer, missing, reprint = report["jobs"]
        for job in (receipt, drawer, reprint):
            self.assertEqual(job["answer"], QUEUED, job)
        # The scheduler's own reason, inside the launcher's answer and the page's toast.
        refused = f"Hardware job was attempted: {NO_PRINTER}. Check the device before " \
                  "printing or opening again."
        self.assertEqual(missing["answer"], {"ok": False, "error": refused})
        self.assertEqual(report["refusal"], refused)

        wait_until(lambda: self.printers.idle() and
                   len(list(self.printers.receipts.iterdir())) == 2, "the printed jobs", 120)
        printed = self.printers.receipts / "job-1.prn"
        self.assertEqual(receipt["width"], 576)
        raster = thermal_raster(self, printed.read_bytes(), receipt["width"], receipt["height"])
        self.assertEqual((len(raster), zlib.adler32(raster)),
                         (receipt["rasterBytes"], receipt["rasterAdler32"]))
        self.assertEqual((self.printers.receipts / "job-2.prn").read_bytes(), DRAWER_PULSE)

        self.assertEqual(sorted(p.name for p in self.printers.office.iterdir()), ["job-1.prn"])
        postscript = (self.printers.office / "job-1.prn").read_text("latin-1")
        pages = 2 * a4_pages(reprint["pngWidth"], reprint["pngHeight"])
        self.assertTrue(postscript.startswith("%!PS"), self.printers.folder / "cups" / "log")
        self.assertIn("\n%%Title: (TALVEK POS)\n", postscript)
        self.assertIn(f"\n%%Pages: {pages}\n", postscript)
        self.assertEqual(re.findall(r"\n%%PageBoundingBox: (.*)\n", postscript),
                         ["0 0 595 842"] * pages)

        close_keeping_receipts(window, launcher)
        self.assertEqual(launcher.wait(timeout=120), 0)
        self.check_records(report)

    def check_records(self, report: dict):
        """What the engine kept: the company, the sale and its lines, the hardware jobs as
        they ended, and no draft left over."""
        receipt, drawer, missing, reprint = report["jobs"]
        database = f"file:{self.shop / 'shop.sqlite'}?mode=ro"
        with contextlib.closing(sqlite3.connect(database, uri=True)) as db:
            self.assertEqual(db.execute("SELECT name FROM company").fetchall(), [(COMPANY,)])
            self.assertEqual(
                db.execute("SELECT receipt_number, total, payment_method, paid, change_given "
                           "FROM sales").fetchall(), [(report["receipt"], 915, "cash", 1000, 85)])
            self.assertEqual(
                db.execute("SELECT name, unit_price, quantity, total FROM sale_lines "
                           "ORDER BY line").fetchall(),
                [("Flat white", 320, 2, 640), ("Croissant", 275, 1, 275)])
            self.assertEqual(
                db.execute("SELECT id, kind, status, details FROM hardware_jobs "
                           "ORDER BY rowid").fetchall(),
                [(receipt["id"], "print", "queued", "Command sent"),
                 (drawer["id"], "drawer", "queued", "Command sent"),
                 (missing["id"], "print", "failed", NO_PRINTER),
                 (reprint["id"], "print", "queued", "Command sent")])
            self.assertEqual(db.execute("SELECT count(*) FROM drafts").fetchone(), (0,))


if __name__ == "__main__":
    unittest.main()
