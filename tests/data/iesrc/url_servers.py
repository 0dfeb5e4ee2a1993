#!/usr/bin/env python3
"""Loopback servers for the address-load tests of the image I/O component.

Usage: url_servers.py ROOT WORKDIR
Serves files of ROOT over HTTP (origin), as an HTTP proxy, over HTTPS with a certificate for
127.0.0.1 and with one for another name (both made by `openssl req` in WORKDIR), and over FTP
(pyftpdlib, anonymous, read only). Everything listens on 127.0.0.1 with ephemeral ports, printed
as one JSON line on stdout. Each request's line and headers are appended to WORKDIR/requests.log
as JSON. The process ends when its stdin closes (the test that started it is gone).

Origin paths:
  /file/NAME           NAME with Content-Length and "image/png"
  /nolength/NAME       NAME without Content-Length; the connection closes after it
  /status/CODE/NAME    status CODE with NAME as its body
  /short/NAME          announces all of NAME, sends half and closes
  /stall/NAME          announces all of NAME, sends half and goes silent
  /big/MEGABYTES       that many megabytes of zeros, announced
  anything else        404
"""
import http.client
import http.server
import json
import os
import socketserver
import ssl
import subprocess
import sys
import threading
import urllib.parse
import time

ROOT, WORK = sys.argv[1], sys.argv[2]
LOG = os.path.join(WORK, "requests.log")
LOG_LOCK = threading.Lock()


def log(server, handler):
    entry = {"server": server, "line": handler.requestline,
             "headers": {k.lower(): v for k, v in handler.headers.items()}}
    with LOG_LOCK, open(LOG, "a") as f:
        f.write(json.dumps(entry) + "\n")


class Origin(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    name = "origin"

    def log_message(self, *args):
        pass

    def body_of(self, name):
        path = os.path.join(ROOT, os.path.basename(urllib.parse.unquote(name)))
        with open(path, "rb") as f:
            return f.read()

    def do_GET(self):
        log(self.name, self)
        parts = self.path.split("/")
        kind = parts[1] if len(parts) > 1 else ""
        try:
            if kind == "file":
                self.send(200, self.body_of(parts[2]))
            elif kind == "nolength":
                data = self.body_of(parts[2])
                self.send_response(200)
                self.send_header("Content-Type", "image/png")
                self.send_header("Connection", "close")
                self.end_headers()
                self.wfile.write(data)
                self.close_connection = True
            elif kind == "status":
                self.send(int(parts[2]), self.body_of(parts[3]))
            elif kind in ("short", "stall"):
                data = self.body_of(parts[2])
                self.send_response(200)
                self.send_header("Content-Type", "image/png")
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data[: len(data) // 2])
                self.wfile.flush()
                if kind == "stall":
                    time.sleep(120)
                self.close_connection = True
            elif kind == "big":
                size = int(parts[2]) << 20
                self.send_response(200)
                self.send_header("Content-Type", "application/octet-stream")
                self.send_header("Content-Length", str(size))
                self.end_headers()
                block = bytes(65536)
                for _ in range(size // len(block)):
                    self.wfile.write(block)
            else:
                self.send(404, b"not here")
        except (BrokenPipeError, ConnectionResetError, FileNotFoundError):
            self.close_connection = True

    def send(self, code, data):
        self.send_response(code)
        self.send_header("Content-Type", "image/png")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)


class Proxy(http.server.BaseHTTPRequestHandler):
    """Forwards absolute-address GETs, dropping its own Proxy-* headers as a proxy does."""
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        log("proxy", self)
        target = self.path[len("http://"):]
        hostport, _, path = target.partition("/")
        host, _, port = hostport.partition(":")
        headers = {k: v for k, v in self.headers.items() if not k.lower().startswith("proxy-")}
        conn = http.client.HTTPConnection(host, int(port or 80), timeout=30)
        conn.request("GET", "/" + path, headers=headers)
        response = conn.getresponse()
        data = response.read()
        self.send_response(response.status)
        self.send_header("Content-Type", response.getheader("Content-Type", ""))
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


def serve(handler, context=None):
    server = Server(("127.0.0.1", 0), handler)
    if context:
        server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server.server_address[1]


def certificate(name, subject_alt):
    key, cert = os.path.join(WORK, name + ".key"), os.path.join(WORK, name + ".pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                    "-subj", "/CN=" + name, "-addext", "subjectAltName=" + subject_alt,
                    "-keyout", key, "-out", cert], check=True, capture_output=True)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    return context


def ftp():
    from pyftpdlib.authorizers import DummyAuthorizer
    from pyftpdlib.handlers import FTPHandler
    from pyftpdlib.servers import FTPServer
    import logging
    quiet = logging.getLogger("pyftpdlib")
    quiet.addHandler(logging.NullHandler())
    quiet.propagate = False
    authorizer = DummyAuthorizer()
    authorizer.add_anonymous(ROOT)
    handler = FTPHandler
    handler.authorizer = authorizer
    handler.passive_ports = None
    server = FTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server.address[1]


class TlsOrigin(Origin):
    name = "tls"


def main():
    ports = {
        "http": serve(Origin),
        "proxy": serve(Proxy),
        "https": serve(TlsOrigin, certificate("loopback", "IP:127.0.0.1,DNS:localhost")),
        "https_other": serve(TlsOrigin, certificate("other", "DNS:other.example")),
        "ftp": ftp(),
    }
    print(json.dumps(ports), flush=True)
    sys.stdin.read()
    os._exit(0)


if __name__ == "__main__":
    main()
