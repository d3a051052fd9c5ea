"""Browser runs of pos-app.html against the dev server: a scenario's report or a
screenshot in headless Chromium (fresh profile each run), and a scenario's report in
WebKitGTK, the Linux launcher's browser, under Xvfb."""

import html
import json
import re
import shutil
import subprocess
import tempfile
from pathlib import Path
from typing import Optional

HERE = Path(__file__).resolve().parent
CHROMIUM_NAMES = ("chromium", "chromium-browser", "google-chrome")
# Debian's own Python carries the GObject bindings for WebKitGTK.
SYSTEM_PYTHON = "/usr/bin/python3"
NO_REPORT = {"failures": ["the scenario wrote no report"], "checks": [], "notes": {}}
FLAGS = ["--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
         "--disable-background-networking", "--disable-component-update", "--disable-sync",
         "--hide-scrollbars", "--lang=en-US"]
REPORT = re.compile(r'<pre id="scenario-report"[^>]*>(.*?)</pre>', re.S)


def chromium() -> Optional[str]:
    return next((path for path in map(shutil.which, CHROMIUM_NAMES) if path), None)


def _run(arguments: list[str], timeout: float) -> str:
    profile = tempfile.mkdtemp(prefix="talvek-chromium-")
    try:
        done = subprocess.run([chromium(), *FLAGS, f"--user-data-dir={profile}", *arguments],
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                              timeout=timeout)
        return done.stdout
    finally:
        shutil.rmtree(profile, ignore_errors=True)


def scenario_report(url: str, budget_ms: int = 120000, size: str = "1366,768") -> dict:
    """Runs the page until the virtual-time budget is spent and returns the report
    that dev/scenarios.js wrote, or a report whose failure says there was none."""
    dom = _run([f"--window-size={size}", f"--virtual-time-budget={budget_ms}", "--dump-dom", url],
               timeout=180)
    found = REPORT.search(dom)
    return json.loads(html.unescape(found.group(1))) if found else dict(NO_REPORT)


def screenshot(url: str, out: Path, size: str = "1366,768", budget_ms: int = 30000) -> None:
    _run([f"--window-size={size}", f"--virtual-time-budget={budget_ms}", f"--screenshot={out}", url],
         timeout=180)


def webkit() -> bool:
    """Whether WebKitGTK 4.1 and Xvfb are there to run scenarios in."""
    if not (shutil.which("xvfb-run") and Path(SYSTEM_PYTHON).exists()):
        return False
    probe = "import gi; gi.require_version('WebKit2', '4.1'); from gi.repository import WebKit2"
    return subprocess.run([SYSTEM_PYTHON, "-c", probe], stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL).returncode == 0


def webkit_report(url: str, timeout_s: int = 120) -> dict:
    done = subprocess.run(["xvfb-run", "-a", "-s", "-screen 0 1400x900x24", SYSTEM_PYTHON,
                           str(HERE / "webkit_report.py"), url, str(timeout_s)],
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                          timeout=timeout_s + 60)
    lines = done.stdout.strip().splitlines()
    return json.loads(lines[-1]) if lines else dict(NO_REPORT)
