#!/usr/bin/env python3
"""Serves pos-app.html for development with dev/stub.js in the launcher's place.

    python3 interface-sample/dev/serve.py [--port 8765] [--workspace DIR] [--seed]

The page is served as the launcher shows it: the binding (the stub), then the two init
scripts exactly as the launcher registers them, then dev/scenarios.js, then the
document unchanged. POST /engine carries one engine request to the sample engine
(engine-sample/) running as a child process on a workspace, keeping the session token
as the launcher's engine channel does. POST /restart restarts the engine (all sessions
end, as after an application restart). --seed fills a new workspace with a company,
products, a staff account and a receipt printer, then signs out.
"""

import argparse
import contextlib
import json
import shutil
import subprocess
import sys
import tempfile
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path

HERE = Path(__file__).resolve().parent
INTERFACE = HERE.parent
REPOSITORY = INTERFACE.parent
ENGINE_ENTRY = REPOSITORY / "engine-sample" / "commercial_entry.py"

INIT_SCRIPT_FIRST = (
    "if(!crypto.randomUUID)crypto.randomUUID=()=>{const b=crypto.getRandomValues(new Uint8Array(16));"
    "b[6]=(b[6]&15)|64;b[8]=(b[8]&63)|128;const h=Array.from(b,v=>v.toString(16).padStart(2,'0'));"
    "return h.slice(0,4).join('')+'-'+h.slice(4,6).join('')+'-'+h.slice(6,8).join('')+'-'+"
    "h.slice(8,10).join('')+'-'+h.slice(10).join('');};window.TALVEK_DESKTOP=true;")
INIT_SCRIPT_SECOND = (
    "document.addEventListener('DOMContentLoaded',()=>requestAnimationFrame(()=>"
    "requestAnimationFrame(()=>window.posSend('ui-ready','desktop-ui-ready',null))));"
    "window.addEventListener('error',e=>window.posSend('ui-error','desktop-ui-error',"
    "{message:e.message}));")

OWNER_PASSWORD = "owner-pass"
SEED_PRODUCTS = [
    ("Flat white", 380, "1001"), ("Cappuccino", 390, "1002"), ("Espresso", 260, "1003"),
    ("Chai latte", 420, "1004"), ("Hot chocolate", 400, "1005"), ("Orange juice", 350, "2001"),
    ("Sparkling water", 220, "2002"), ("Croissant", 290, "3001"), ("Pain au chocolat", 320, "3002"),
    ("Blueberry muffin", 340, "3003"), ("Banana bread", 360, "3004"), ("Ham & cheese toastie", 650, "4001"),
    ("Avocado toast", 890, "4002"), ("Granola bowl", 720, "4003"), ("Chocolate brownie", 310, "3005"),
    ("Coffee beans 250 g", 1290, "5001"),
]
SEED_PERIPHERALS = {
    "Receipt": {"paper": "80"},
    "Printer": {"Mode": "escpos", "Name": "Receipt Printer 80mm", "Copies": 1, "Cut": True},
    "Drawer": {"Enabled": True, "Connection": "printer", "Printer": "", "Port": "", "Command": "",
               "Baud": 9600, "Pin": 0, "On": 25, "Off": 250},
}


class EngineChannel:
    """One engine child speaking JSON lines; requests are serialised and the session
    token of a result is kept and removed, as the launcher does."""

    def __init__(self, workspace: Path):
        self.workspace = workspace
        self.lock = threading.Lock()
        self.session = ""
        self.process = None
        self.start()

    def start(self) -> None:
        with open(self.workspace / "desktop.log", "ab") as log:
            self.process = subprocess.Popen(
                [sys.executable, str(ENGINE_ENTRY), "--data", str(self.workspace)],
                cwd=str(ENGINE_ENTRY.parent), stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                stderr=log)
        self.session = ""

    def stop(self) -> None:
        if self.process is None:
            return
        try:
            self.call("stop")
            self.process.stdin.close()
            self.process.wait(timeout=20)
        except (OSError, subprocess.TimeoutExpired, ValueError):
            self.process.kill()
            self.process.wait()
        self.process.stdout.close()
        self.process = None

    def restart(self) -> None:
        self.stop()
        self.start()

    def call(self, path: str, body=None) -> dict:
        with self.lock:
            if self.process is None:
                return {"ok": False, "error": "The engine is not running."}
            line = json.dumps({"body": body, "path": path, "session": self.session},
                              separators=(",", ":"), sort_keys=True)
            try:
                self.process.stdin.write(line.encode("utf-8") + b"\n")
                self.process.stdin.flush()
                answer = self.process.stdout.readline()
            except OSError as cause:
                return {"ok": False, "error": f"The engine stopped: {cause}"}
            if not answer:
                return {"ok": False, "error": "The engine stopped without answering."}
            response = json.loads(answer)
            result = response.get("result")
            if response.get("ok") is True and isinstance(result, dict) and "session" in result:
                self.session = result.pop("session")
            return response


def seed(engine: EngineChannel) -> None:
    def must(path, body=None):
        response = engine.call(path, body)
        if response.get("ok") is not True:
            raise RuntimeError(f"seeding {path} failed: {response.get('error')}")
        return response["result"]

    if not must("auth-state")["setup_required"]:
        return
    must("auth-setup", {"company_name": "Corner Shop", "password": OWNER_PASSWORD,
                        "confirm_password": OWNER_PASSWORD})
    for name, price, sku in SEED_PRODUCTS:
        must("product-add", {"name": name, "price": price, "sku": sku})
    must("auth-add", {"display_name": "Mia Chen", "username": "mia", "role": "staff",
                      "password": "mia-pass", "confirm_password": "mia-pass",
                      "current_password": OWNER_PASSWORD})
    must("peripheral-settings-save", SEED_PERIPHERALS)
    must("auth-logout")


def composed_page() -> bytes:
    document = (INTERFACE / "pos-app.html").read_text(encoding="utf-8")
    injected = ("<script src=\"/dev/stub.js\"></script>"
                f"<script>{INIT_SCRIPT_FIRST}</script>"
                f"<script>{INIT_SCRIPT_SECOND}</script>"
                "<script src=\"/dev/scenarios.js\"></script>")
    head = document.index("<head>") + len("<head>")
    return (document[:head] + injected + document[head:]).encode("utf-8")


def make_handler(engine: EngineChannel):
    class Handler(BaseHTTPRequestHandler):
        def log_message(self, *args):
            pass

        def send(self, status: int, content_type: str, data: bytes) -> None:
            self.send_response(status)
            self.send_header("Content-Type", content_type)
            self.send_header("Content-Length", str(len(data)))
            self.send_header("Cache-Control", "no-store")
            self.end_headers()
            self.wfile.write(data)

        def do_GET(self):
            path = self.path.split("?", 1)[0]
            if path in ("/", "/pos-app.html"):
                self.send(200, "text/html; charset=utf-8", composed_page())
            elif path in ("/dev/stub.js", "/dev/scenarios.js"):
                self.send(200, "text/javascript; charset=utf-8", (HERE / path[5:]).read_bytes())
            else:
                self.send(404, "text/plain", b"not found")

        def do_POST(self):
            length = int(self.headers.get("Content-Length") or 0)
            data = self.rfile.read(length)
            if self.path == "/engine":
                request = json.loads(data or b"{}")
                answer = engine.call(request.get("path", ""), request.get("body"))
                self.send(200, "application/json", json.dumps(answer).encode("utf-8"))
            elif self.path == "/restart":
                engine.restart()
                self.send(200, "application/json", b'{"restarted":true}')
            else:
                self.send(404, "text/plain", b"not found")

    return Handler


class DevServer:
    """The server on 127.0.0.1 with its engine; used by the tests and from the command line."""

    def __init__(self, workspace: Path, port: int = 0, seeded: bool = True):
        self.engine = EngineChannel(workspace)
        if seeded:
            seed(self.engine)
        self.httpd = ThreadingHTTPServer(("127.0.0.1", port), make_handler(self.engine))
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    @property
    def url(self) -> str:
        return f"http://127.0.0.1:{self.httpd.server_address[1]}/pos-app.html"

    def close(self) -> None:
        self.httpd.shutdown()
        self.httpd.server_close()
        self.engine.stop()


@contextlib.contextmanager
def temporary_server(seeded: bool = True):
    """A server on a new workspace that is removed afterwards."""
    workspace = Path(tempfile.mkdtemp(prefix="talvek-dev-"))
    server = DevServer(workspace, seeded=seeded)
    try:
        yield server
    finally:
        server.close()
        shutil.rmtree(workspace, ignore_errors=True)


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--port", type=int, default=8765)
    parser.add_argument("--workspace", type=Path)
    parser.add_argument("--seed", action="store_true")
    args = parser.parse_args()
    workspace = args.workspace or Path(tempfile.mkdtemp(prefix="talvek-dev-"))
    workspace.mkdir(parents=True, exist_ok=True)
    server = DevServer(workspace, args.port, args.seed)
    print(f"{server.url}  (workspace {workspace})", flush=True)
    try:
        server.thread.join()
    except KeyboardInterrupt:
        server.close()


if __name__ == "__main__":
    main()
