"""HTTPS answers that nginx does not give, for the HTTP client tests.

  fault_server.py --port N --silent-port M --proxy-port P --cert PEM --key PEM

On --port, over TLS with the given certificate:
  /chain/N            301 to /chain/N-1 (a relative Location); /chain/0 answers 200 "arrived"
  /redirect-http      301 to http://127.0.0.1:N/chain/0
  /redirect-userinfo  301 to https://user@127.0.0.1:N/chain/0
  /redirect-nowhere   301 to https://127.0.0.1:1/ (nothing listens there)
  /redirect-to/P/REST 301 to https://127.0.0.1:P/REST
  /gzip               200 with Content-Encoding: gzip and the gzip bytes of "compressed text"
  /trickle            200 announcing 10 MB, then one byte every 50 ms
  /stall-headers      reads the request and never answers
  /stall-body         200 announcing 100 bytes, sends 10, then nothing
  /echo-headers       200 with the request's headers as a JSON object of lower-case names
  /release/MODE/PATH  the file PATH below --www, as a download server gone wrong; with a
                      "Range: bytes=N-" header a 206 from N, except where MODE says:
                      cut          without Range: half the file, then the connection closes
                      ignore-range always the whole file with 200
                      bad-range    a Content-Range without the total
                      gzip         labelled Content-Encoding: gzip
                      extra-byte   one byte more, without a length, ended by closing
                      slow         in 16 KiB pieces every 50 ms
On --silent-port: takes TCP connections and never sends or reads anything.
On --proxy-port, a plain HTTP proxy that goes nowhere: a request for an absolute
address answers 200 "proxied METHOD ADDRESS"; CONNECT is refused with 403 after its
target is noted; /connects answers the noted targets as a JSON list.
"""
import argparse
import gzip
import http.server
import json
import pathlib
import socket
import ssl
import threading
import time

GZIP_BODY = gzip.compress(b"compressed text", mtime=0)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def redirect(self, location):
        self.send_response(301)
        self.send_header("Location", location)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def answer(self, body, headers=()):
        self.send_response(200)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_POST(self):
        self.rfile.read(int(self.headers.get("Content-Length", "0")))
        self.do_GET()

    def do_GET(self):
        port = self.server.server_address[1]
        path = self.path.split("?")[0]
        if path.startswith("/chain/"):
            left = int(path[len("/chain/"):])
            if left > 0:
                self.redirect(f"{left - 1}")
            else:
                self.answer(b"arrived")
        elif path == "/redirect-http":
            self.redirect(f"http://127.0.0.1:{port}/chain/0")
        elif path == "/redirect-userinfo":
            self.redirect(f"https://user@127.0.0.1:{port}/chain/0")
        elif path == "/redirect-nowhere":
            self.redirect("https://127.0.0.1:1/")
        elif path.startswith("/redirect-to/"):
            target_port, _, rest = path[len("/redirect-to/"):].partition("/")
            self.redirect(f"https://127.0.0.1:{target_port}/{rest}")
        elif path == "/gzip":
            self.answer(GZIP_BODY, [("Content-Encoding", "gzip")])
        elif path == "/trickle":
            self.send_response(200)
            self.send_header("Content-Length", "10000000")
            self.end_headers()
            try:
                for _ in range(10000000):
                    self.wfile.write(b"x")
                    self.wfile.flush()
                    time.sleep(0.05)
            except OSError:
                pass
        elif path == "/stall-headers":
            time.sleep(3600)
        elif path == "/stall-body":
            self.send_response(200)
            self.send_header("Content-Length", "100")
            self.end_headers()
            self.wfile.write(b"0123456789")
            self.wfile.flush()
            time.sleep(3600)
        elif path == "/echo-headers":
            seen = {name.lower(): value for name, value in self.headers.items()}
            self.answer(json.dumps(seen, sort_keys=True).encode())
        elif path.startswith("/release/"):
            mode, _, name = path[len("/release/"):].partition("/")
            self.release(mode, (self.server.www / name).read_bytes())
        else:
            self.send_error(404)

    def release(self, mode, data):
        asked = self.headers.get("Range")
        start = None
        if asked and mode != "ignore-range":
            start = int(asked[len("bytes="):-1])
        part = data if start is None else data[start:]
        if start is None:
            self.send_response(200)
        else:
            self.send_response(206)
            total = "" if mode == "bad-range" else f"/{len(data)}"
            self.send_header("Content-Range", f"bytes {start}-{len(data) - 1}{total}")
        if mode == "gzip":
            self.send_header("Content-Encoding", "gzip")
        if mode == "extra-byte":
            part += b"!"
            self.send_header("Connection", "close")
            self.close_connection = True
        else:
            self.send_header("Content-Length", str(len(part)))
        self.end_headers()
        try:
            if mode == "cut" and start is None:
                self.wfile.write(part[:len(part) // 2])
                self.close_connection = True
            elif mode == "slow":
                for at in range(0, len(part), 16384):
                    self.wfile.write(part[at:at + 16384])
                    self.wfile.flush()
                    time.sleep(0.05)
            else:
                self.wfile.write(part)
        except OSError:
            pass


class ProxyHandler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, status, body):
        self.send_response(status)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_CONNECT(self):
        self.server.connects.append(self.path)
        self.answer(403, b"")
        self.close_connection = True

    def do_GET(self):
        if self.path == "/connects":
            self.answer(200, json.dumps(self.server.connects).encode())
        else:
            self.answer(200, f"proxied GET {self.path}".encode())


class TLSServer(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, address, context):
        super().__init__(address, Handler)
        self.context = context

    # The handshake runs on the connection's own thread, so a client that never
    # finishes it holds up nobody else.
    def finish_request(self, request, client_address):
        try:
            request = self.context.wrap_socket(request, server_side=True)
        except (ssl.SSLError, OSError):
            return
        self.RequestHandlerClass(request, client_address, self)


def silent(port):
    listener = socket.create_server(("127.0.0.1", port))
    held = []
    while True:
        connection, _ = listener.accept()
        held.append(connection)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--silent-port", type=int, required=True)
    parser.add_argument("--proxy-port", type=int, required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--www", default=".")
    args = parser.parse_args()
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    threading.Thread(target=silent, args=(args.silent_port,), daemon=True).start()
    proxy = http.server.ThreadingHTTPServer(("127.0.0.1", args.proxy_port), ProxyHandler)
    proxy.daemon_threads = True
    proxy.connects = []
    threading.Thread(target=proxy.serve_forever, daemon=True).start()
    server = TLSServer(("127.0.0.1", args.port), context)
    server.www = pathlib.Path(args.www)
    server.serve_forever()


if __name__ == "__main__":
    main()
