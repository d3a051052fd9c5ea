"""Install roots and launcher runs for the integration tests.

The target under test comes from TALVEK_TARGET: "linux" runs the launcher natively,
"windows-x64" runs it under wine64 through scripts/wine-run."""

import ctypes
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
from contextlib import contextmanager
from pathlib import Path

REPOSITORY = Path(__file__).resolve().parents[2]
TARGET = os.environ.get("TALVEK_TARGET", "linux")
WINDOWS = TARGET.startswith("windows")
LAUNCHER = "TALVEK POS.exe"
NEW_RUNTIME = "Microsoft.WebView2.FixedVersionRuntime.158.0.4370.33.x86"
OLD_RUNTIME = "Microsoft.WebView2.FixedVersionRuntime.109.0.1518.78.x86"

INTEGRITY_PREFIX = "Application integrity check failed.\n"
INTEGRITY_SUFFIX = ("\n\nExtract a fresh complete package. Your company records have not "
                    "been opened.")

# The test engine: echoes every request line with --data, prints the folder given to
# --import-company, and fails for a folder named "fail".
ENGINE = """import sys


def main():
    if sys.argv[1] == "--import-company":
        if sys.argv[2] == "fail":
            raise RuntimeError("cannot import")
        print(sys.argv[2])
        return
    for line in sys.stdin:
        sys.stdout.write(line)
"""

_sources: Path | None = None
_built: dict[tuple[str, ...], Path] = {}


def work_folder() -> Path:
    folder = REPOSITORY / "build" / TARGET / "integration"
    folder.mkdir(parents=True, exist_ok=True)
    return folder


def preload_library(name: str) -> Path:
    """Builds test_tools/<name>.c (see there), a library for LD_PRELOAD, into the work
    folder."""
    library = work_folder() / f"{name}.so"
    subprocess.run(["cc", "-O1", "-shared", "-fPIC", "-o", str(library),
                    str(Path(__file__).parent / "test_tools" / f"{name}.c"), "-ldl"],
                   check=True)
    return library


def pristine_sources() -> Path:
    """The interface, engine, browser runtimes and extra file of the pristine roots,
    written once per run."""
    global _sources
    if _sources is not None:
        return _sources
    sources = work_folder() / "sources"
    shutil.rmtree(sources, ignore_errors=True)
    (sources / "engine").mkdir(parents=True)
    (sources / "engine" / "commercial_entry.py").write_text(ENGINE)
    (sources / "pos-app.html").write_text(
        "<!doctype html><title>POS</title><script>TALVEKDraftSafety</script>")
    browsers = sources / "browser"
    for runtime in (NEW_RUNTIME, OLD_RUNTIME):
        (browsers / runtime).mkdir(parents=True)
        (browsers / runtime / "msedgewebview2.exe").write_bytes(runtime.encode())
        (browsers / runtime / "resources.pak").write_bytes(os.urandom(4096))
    (sources / "native.pyd").write_bytes(b"")  # a zero-byte package file
    _sources = sources
    return sources


def pristine_root(*settings: str) -> Path:
    """The install root every test copies: a small package with both browser runtimes,
    built once per run by tools/make-install-root. Build settings ("NAME=VALUE") give a
    root of its own whose launcher is built with them (another version, say)."""
    if settings in _built:
        return _built[settings]
    sources = pristine_sources()
    name = "pristine" + "".join(f"-{setting.replace('=', '-')}" for setting in settings)
    _built[settings] = make_install_root(
        sources / "pos-app.html", sources / "engine", work_folder() / name,
        "--browser", str(sources / "browser"),
        "--extra", f"{sources / 'native.pyd'}=native/empty.pyd",
        *(option for setting in settings for option in ("--setting", setting)))
    return _built[settings]


def make_install_root(interface: Path, engine: Path, out: Path, *options: str) -> Path:
    """Builds an install root for the target with tools/make-install-root."""
    command = [sys.executable, str(REPOSITORY / "tools" / "make-install-root"),
               "--interface", str(interface), "--engine", str(engine), "--target", TARGET,
               "--out", str(out), *options]
    built = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if built.returncode != 0:
        raise RuntimeError(f"make-install-root failed:\n{built.stdout}")
    return out


def copy_root() -> Path:
    """A fresh copy of the pristine install root, removed by the caller's cleanup."""
    target = Path(tempfile.mkdtemp(prefix="talvek-root-", dir=work_folder())) / "TALVEK POS"
    shutil.copytree(pristine_root(), target, symlinks=True)
    return target


def launcher_command(root: Path, args: list[str], program: Path | None = None) -> list[str]:
    """The command that runs the root's launcher, or another copy of it (program)."""
    program = str(program or root / LAUNCHER)
    if WINDOWS:
        return [str(REPOSITORY / "scripts" / "wine-run"), program, *args]
    return [program, *args]


def windows_tool(name: str) -> list[str]:
    return [str(REPOSITORY / "scripts" / "wine-run"),
            str(REPOSITORY / "build" / TARGET / "bin" / f"{name}.exe")]


def quiet_environment(**changes: str | None) -> dict[str, str]:
    """The environment for a launcher run. On Linux without DISPLAY a message box is
    written to the error output as "TITLE: TEXT"."""
    env = dict(os.environ)
    if not WINDOWS:
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
    for name, value in changes.items():
        if value is None:
            env.pop(name, None)
        else:
            env[name] = value
    return env


def run(root: Path, args: list[str], env: dict[str, str] | None = None,
        timeout: float = 120, stdin: str = "", program: Path | None = None,
        **options) -> subprocess.CompletedProcess:
    return subprocess.run(launcher_command(root, args, program), input=stdin,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                          errors="replace", env=env or quiet_environment(), timeout=timeout,
                          **options)


def compact_json_line(record: dict) -> str:
    """The line the launcher writes for record: compact, members sorted, UTF-8 as is."""
    return json.dumps(record, separators=(",", ":"), sort_keys=True, ensure_ascii=False) + "\n"


def json_line(output: str) -> dict:
    lines = output.splitlines()
    if len(lines) != 1:
        raise AssertionError(f"expected one line, got {output!r}")
    return json.loads(lines[0])


def run_to_message_box(root: Path, args: list[str], title: str = "TALVEK POS",
                       probe_file: Path | None = None, program: Path | None = None,
                       **options):
    """Runs the launcher (or another copy of it, program) into a message box and
    dismisses it. Returns the launcher's exit status and the box's text. Linux: the box
    text comes from the error output of a run without a display. Windows: a probe program
    in the same wine session reads the box, optionally tries probe_file while the box is
    up, and presses OK; the probe's other output lines are returned too. options go to
    the launcher's process (Linux)."""
    if not WINDOWS:
        done = run(root, args, program=program, **options)
        prefix = f"{title}: "
        if not done.stderr.startswith(prefix):
            raise AssertionError(f"no message box {title!r}: {done.stderr!r}")
        return done.returncode, done.stderr[len(prefix):].rstrip("\n"), []
    launcher = subprocess.Popen(launcher_command(root, args, program), stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, text=True, env=quiet_environment())
    try:
        probe_args = [title] + ([windows_path(probe_file)] if probe_file else [])
        probe = subprocess.run(windows_tool("message_box_probe") + probe_args,
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                               timeout=120)
        launcher.wait(timeout=60)
    finally:
        if launcher.poll() is None:
            launcher.kill()
            launcher.wait()
    lines = probe.stdout.splitlines()
    texts = [line[len("text: "):] for line in lines if line.startswith("text: ")]
    others = [line for line in lines if not line.startswith("text: ")]
    if probe.returncode != 0:
        raise AssertionError(f"no message box {title!r}: {probe.stdout!r}")
    # The probe writes the line breaks inside a control's text as \n.
    return launcher.returncode, "\n".join(texts).replace("\\n", "\n"), others


def windows_path(path: Path) -> str:
    return "Z:" + str(path).replace("/", "\\")


_sample: Path | None = None


def sample_engine_root() -> Path:
    """An install root with the sample shop engine, built once per run."""
    global _sample
    if _sample is None:
        _sample = make_install_root(pristine_root().parent / "sources" / "pos-app.html",
                                    REPOSITORY / "engine-sample", work_folder() / "sample-engine")
    return _sample


_sample_interfaces: dict[str, Path] = {}


def sample_interface_root(name: str, scripts: str) -> Path:
    """An install root with the sample engine and a copy of the sample interface that
    carries `scripts` (HTML) just before its closing body tag; built once per run and name."""
    if name not in _sample_interfaces:
        sources = Path(tempfile.mkdtemp(prefix=f"{name}-sources-", dir=work_folder()))
        try:
            document = (REPOSITORY / "interface-sample" / "pos-app.html").read_text("utf-8")
            head, body_end, tail = document.rpartition("</body>")
            interface = sources / "pos-app.html"
            interface.write_text(f"{head}{scripts}\n{body_end}{tail}", "utf-8")
            _sample_interfaces[name] = make_install_root(
                interface, REPOSITORY / "engine-sample", work_folder() / name)
        finally:
            shutil.rmtree(sources, ignore_errors=True)
    return _sample_interfaces[name]


def driven_interface_root(name: str, driver: str, head: str = "") -> Path:
    """A sample interface root carrying page_watch.js and then the driver (JavaScript),
    after `head` (HTML)."""
    watch = (Path(__file__).parent / "page_watch.js").read_text("utf-8")
    return sample_interface_root(
        name, f"{head}<script>\n{watch}</script>\n<script>\n{driver}</script>")


def watch_page(launcher: subprocess.Popen, workspace: Path, done, what: str, seconds: float,
               forms_open=lambda: False, stall: float = 20):
    """Waits until done(report) gives a value for the driver's report (see page_watch.js)
    and returns it. Fails at once when the launcher has ended, and within `stall` seconds
    when the page has stopped reporting or a request of the page has waited that long
    while none of the launcher's forms (forms_open) is open for a person to answer."""
    deadline = time.monotonic() + seconds
    beat, beat_seen = None, time.monotonic()
    report = None
    while True:
        if launcher.poll() is not None:
            raise AssertionError(f"the launcher ended with {launcher.returncode} while waiting "
                                 f"for {what}; the page showed {report}")
        report = driver_report(workspace)
        found = done(report) if report else None
        if found:
            return found
        now = time.monotonic()
        watch = (report or {}).get("watch") or {}
        if watch.get("beat") != beat:
            beat, beat_seen = watch.get("beat"), now
        elif now - beat_seen > stall:
            raise AssertionError(f"the page stopped reporting while waiting for {what}; "
                                 f"it last showed {report}")
        late = [request for request in watch.get("pending", []) if request[1] > stall * 1000]
        if late and not forms_open():
            raise AssertionError(f"no answer came for {late} while waiting for {what}, and no "
                                 f"form of the launcher is open; the page shows {report}")
        if now > deadline:
            raise AssertionError(f"timed out waiting for {what}; the page shows {report}")
        time.sleep(0.1)


@contextmanager
def private_display(width: int, height: int):
    """A private Xvfb screen of width × height; yields its DISPLAY name."""
    for number in range(200, 300):
        if not os.path.exists(f"/tmp/.X11-unix/X{number}") and \
                not os.path.exists(f"/tmp/.X{number}-lock"):
            break
    else:
        raise RuntimeError("no free display number")
    server = subprocess.Popen(["Xvfb", f":{number}", "-screen", "0", f"{width}x{height}x24",
                               "-nolisten", "tcp"], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    try:
        deadline = time.monotonic() + 30
        while not os.path.exists(f"/tmp/.X11-unix/X{number}"):
            if server.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError(f"Xvfb :{number} did not start")
            time.sleep(0.05)
        yield f":{number}"
    finally:
        server.terminate()
        server.wait()


def driver_report(workspace: Path) -> dict | None:
    """The last report of a test driver in the sample interface: the `e2e` member of the
    detail the page last recorded in the workspace's interface status."""
    try:
        record = json.loads((workspace / "interface-status.json").read_text())
    except (FileNotFoundError, json.JSONDecodeError):
        return None
    detail = record.get("detail")
    return detail.get("e2e") if isinstance(detail, dict) else None


def probe_engine(root: Path, workspace: Path, steps: list[str]) -> list[tuple[str, dict]]:
    """Runs the steps (PATH or PATH=BODY) through the real engine channel; returns each
    path with its response, and ("stopped", {"status": N}) last."""
    probe = REPOSITORY / "build" / TARGET / "bin" / "engine_channel_probe"
    done = subprocess.run([str(probe), str(root), str(workspace), *steps], stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, text=True, timeout=120)
    if done.returncode != 0:
        raise AssertionError(f"probe failed: {done.stderr}")
    exchanges = []
    for line in done.stdout.splitlines():
        path, _, rest = line.partition(" ")
        exchanges.append((path, {"status": int(rest)} if path == "stopped" else json.loads(rest)))
    return exchanges


# The desktop mode against a scripted engine, shared by the desktop test files.

# Records its pid and every request path in the workspace; answers "state" with
# TALVEK_TEST_STATE_ERROR when that is set, everything else with ok.
SCRIPTED_ENGINE = """import json
import os
import sys
from pathlib import Path


def main():
    workspace = Path(sys.argv[2])
    (workspace / "engine.pid").write_text(str(os.getpid()))
    with open(workspace / "engine-requests.txt", "a") as log:
        for line in sys.stdin:
            path = json.loads(line)["path"]
            log.write(path + "\\n")
            log.flush()
            error = os.environ.get("TALVEK_TEST_STATE_ERROR")
            if path == "state" and error:
                answer = {"ok": False, "error": error}
            else:
                answer = {"ok": True, "result": {}}
            sys.stdout.write(json.dumps(answer) + "\\n")
            sys.stdout.flush()
"""

# Takes the answers, and keeps its receipts at once when asked to close.
SCRIPTED_INTERFACE = """<!doctype html><title>POS</title><p>TALVEKDraftSafety</p><script>
window.__posFinish = (id, answer) => {};
window.posRequest = (path, body) => window.posSend('request', path, body);
window.TALVEKAppClose = {prepare: choice => undefined};
</script>"""

_roots: dict[str, Path] = {}


def scripted_engine_root(interface_text: str = SCRIPTED_INTERFACE, name: str = "scripted-engine",
                         engine_text: str = SCRIPTED_ENGINE, *options: str) -> Path:
    """An install root with the given engine (the scripted one by default), both browser
    runtimes and the given interface, built once per run; options go to
    make-install-root (--setting NAME=VALUE)."""
    if name not in _roots:
        sources = Path(tempfile.mkdtemp(prefix="startup-sources-", dir=work_folder()))
        (sources / "engine").mkdir()
        (sources / "engine" / "commercial_entry.py").write_text(engine_text)
        interface = sources / "pos-app.html"
        interface.write_text(interface_text)
        browsers = sources / "browser"
        for runtime in (NEW_RUNTIME, OLD_RUNTIME):
            (browsers / runtime).mkdir(parents=True)
            (browsers / runtime / "msedgewebview2.exe").write_bytes(runtime.encode())
        try:
            _roots[name] = make_install_root(
                interface, sources / "engine", work_folder() / name,
                "--browser", str(browsers), *options)
        finally:
            shutil.rmtree(sources, ignore_errors=True)
    return _roots[name]


def wait_until(condition, what: str, seconds: float = 60):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        found = condition()
        if found:
            return found
        time.sleep(0.1)
    raise AssertionError(f"timed out waiting for {what}")


class DesktopCase(unittest.TestCase):
    def setUp(self):
        self.root = scripted_engine_root()
        self.folder = Path(tempfile.mkdtemp(prefix="talvek-desktop-", dir=work_folder()))
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.home = self.folder / "home"
        self.home.mkdir()

    def data_argument(self, workspace: Path) -> str:
        return windows_path(workspace) if WINDOWS else str(workspace)

    def environment(self, display: bool = False, **changes) -> dict[str, str]:
        env = quiet_environment(
            **{"HOME": str(self.home), "XDG_RUNTIME_DIR": str(self.folder), **changes})
        if display and not WINDOWS:
            env["DISPLAY"] = os.environ["DISPLAY"]
        return env

    def run_launcher(self, args: list[str], **env) -> subprocess.CompletedProcess:
        return run(self.root, args, env=self.environment(**env))

    def start_launcher(self, args: list[str], root: Path | None = None,
                       **env) -> subprocess.Popen:
        launcher = subprocess.Popen(launcher_command(root or self.root, args),
                                    env=self.environment(**env), stdout=subprocess.PIPE,
                                    stderr=subprocess.PIPE, text=True)
        self.addCleanup(self.end, launcher)
        return launcher

    @staticmethod
    def end(launcher: subprocess.Popen):
        if launcher.poll() is None:
            launcher.kill()
        launcher.communicate()

    def stage(self, workspace: Path) -> str:
        return (workspace / "startup-stage.txt").read_text()

    def engine_paths(self, workspace: Path) -> list[str]:
        log = workspace / "engine-requests.txt"
        return log.read_text().splitlines() if log.exists() else []


def find_window(name: str) -> str | None:
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", name],
                           stdout=subprocess.PIPE, text=True)
    windows = found.stdout.split()
    return windows[0] if found.returncode == 0 and windows else None


class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("data", ctypes.c_long * 5), ("pad", ctypes.c_long * 12)]


def ask_window_to_close(window: str):
    """Sends WM_DELETE_WINDOW, as a window manager's close button does."""
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.c_void_p]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x11.XOpenDisplay(None)
    event = _ClientMessage()
    event.type = 33  # ClientMessage
    event.window = int(window)
    event.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
    event.format = 32
    event.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
    x11.XSendEvent(display, int(window), 0, 0, ctypes.byref(event))
    x11.XFlush(display)
    x11.XCloseDisplay(display)


def close_keeping_receipts(window: str, launcher: subprocess.Popen):
    """Asks the window to close and answers the close prompt with "Keep receipts & close"
    (it opens with the focus on Cancel, which follows that button in the Tab order)."""
    ask_window_to_close(window)
    prompt = wait_until(lambda: launcher.poll() is not None or
                        find_window("^Close TALVEK POS\\?$"), "the close prompt")
    if isinstance(prompt, str):
        subprocess.run(["xdotool", "windowfocus", "--sync", prompt], check=True)
        subprocess.run(["xdotool", "key", "shift+Tab", "Return"], check=True)
