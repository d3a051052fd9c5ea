"""Starts and stops the servers of the HTTP client tests (a ctest fixture).

  http_test_services.py start STATE   nginx through scripts/online-service serving
                                      STATE/www, fault_server.py beside it, and a second
                                      test root that signed nothing; writes
                                      STATE/services.json
  http_test_services.py stop STATE    stops both and removes STATE

services.json holds "nginx", "faults" and "silent" (https://127.0.0.1:PORT), "proxy"
(http://127.0.0.1:PORT), "www", "ca" and "other_ca" (paths); or "unavailable": the tool
that is missing, which makes the tests skip; or "failed": why the servers did not start,
which makes the tests fail. Either way start succeeds, so that the other tests of the
executable that needs the fixture still run.
"""
import json
import os
import pathlib
import shutil
import signal
import socket
import subprocess
import sys
import time

HERE = pathlib.Path(__file__).resolve().parent
SCRIPT = HERE.parents[2] / "scripts" / "online-service"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_listening(port, seconds=10):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return True
        except OSError:
            time.sleep(0.05)
    return False


def alive(pid):
    """Whether the process runs (an ended one may stay a zombie of an init that does
    not collect it)."""
    try:
        stat = pathlib.Path(f"/proc/{pid}/stat").read_text()
    except OSError:
        return False
    return stat.rsplit(")", 1)[1].split()[0] not in ("Z", "X")


def start(state):
    stop(state)
    (state / "www").mkdir(parents=True)
    os.chmod(state, 0o755)
    services = {"www": str(state / "www")}
    if shutil.which("nginx") is None or shutil.which("openssl") is None:
        services["unavailable"] = "nginx or openssl is not installed (scripts/setup installs them)"
        (state / "services.json").write_text(json.dumps(services))
        print(services["unavailable"])
        return 0

    port = free_port()
    started = subprocess.run(
        [str(SCRIPT), "start", "--root", str(state / "www"), "--port", str(port),
         "--state", str(state / "online-service")],
        capture_output=True, text=True, timeout=60)
    if started.returncode != 0:
        return failed(state, services, started.stderr.strip())
    (state / "nginx-port").write_text(str(port))
    services["nginx"] = f"https://127.0.0.1:{port}"
    services["ca"] = started.stdout.strip()
    # nginx logs every request it answers there, so tests can count them.
    services["access_log"] = str(state / "online-service" / "nginx" / "log" / "access.log")

    # A root that signed none of the servers' certificates.
    subprocess.run(
        ["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", os.devnull,
         "-out", str(state / "other-ca.pem"), "-days", "2", "-subj", "/CN=TALVEK Other Root",
         "-addext", "basicConstraints=critical,CA:TRUE"],
        check=True, capture_output=True, timeout=60)
    services["other_ca"] = str(state / "other-ca.pem")

    faults, silent, proxy = free_port(), free_port(), free_port()
    certificates = state / "online-service" / "nginx"
    log = open(state / "fault-server.log", "wb")
    server = subprocess.Popen(
        [sys.executable, str(HERE / "fault_server.py"), "--port", str(faults),
         "--silent-port", str(silent), "--proxy-port", str(proxy), "--cert", str(certificates / "server.pem"),
         "--key", str(certificates / "server.key"),
         "--www", str(state / "www")],
        stdin=subprocess.DEVNULL, stdout=log, stderr=log, start_new_session=True)
    (state / "fault-server.pid").write_text(str(server.pid))
    if not all(wait_listening(port) for port in (faults, silent, proxy)):
        reason = "fault_server.py did not start: " + (state / "fault-server.log").read_text()
        stop(state)
        (state / "www").mkdir(parents=True)
        return failed(state, services, reason)
    services["faults"] = f"https://127.0.0.1:{faults}"
    services["silent"] = f"https://127.0.0.1:{silent}"
    services["proxy"] = f"http://127.0.0.1:{proxy}"
    (state / "services.json").write_text(json.dumps(services))
    print(json.dumps(services))
    return 0


def failed(state, services, reason):
    services["failed"] = reason or "the servers did not start"
    (state / "services.json").write_text(json.dumps(services))
    print(services["failed"], file=sys.stderr)
    return 0


def stop(state):
    pid_file = state / "fault-server.pid"
    if pid_file.exists():
        pid = int(pid_file.read_text())
        for sig in (signal.SIGTERM, signal.SIGKILL):
            if not alive(pid):
                break
            os.kill(pid, sig)
            end = time.monotonic() + 10
            while alive(pid) and time.monotonic() < end:
                time.sleep(0.05)
    port_file = state / "nginx-port"
    if port_file.exists():
        subprocess.run(
            [str(SCRIPT), "stop", "--port", port_file.read_text(),
             "--state", str(state / "online-service")],
            timeout=60)
    shutil.rmtree(state, ignore_errors=True)
    return 0


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("start", "stop"):
        sys.exit("usage: http_test_services.py start|stop STATE")
    state = pathlib.Path(sys.argv[2]).resolve()
    sys.exit(start(state) if sys.argv[1] == "start" else stop(state))


if __name__ == "__main__":
    main()
