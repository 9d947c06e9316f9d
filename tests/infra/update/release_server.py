#!/usr/bin/env python3
"""A release-listing service for the update check's tests: HTTPS on
127.0.0.1 with the test's own certificate, serving the files of one folder,
plus a few paths that misbehave on purpose.

usage: release_server.py PORT FOLDER CERT KEY
"""
import http.server
import os
import ssl
import sys
import time

port, folder, cert, key = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, fmt, *args):
        sys.stderr.write("%s %s\n" % (self.headers.get("User-Agent", "-"), fmt % args))

    def send_body(self, status, body, headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        if self.path == "/slow":
            time.sleep(600)
            return
        if self.path == "/to-plain":
            self.send_body(302, b"", [("Location", "http://127.0.0.1:%d/newer.json" % port)])
            return
        if self.path == "/to-https":
            self.send_body(301, b"", [("Location", "/newer.json")])
            return
        if self.path == "/unsized-huge":
            # No length announced: the cap must hold while the bytes arrive.
            self.send_response(200)
            self.end_headers()
            chunk = b'{"pad":"' + b"x" * 65536
            try:
                for _ in range(200):
                    self.wfile.write(chunk)
            except OSError:
                pass
            self.close_connection = True
            return
        path = os.path.join(folder, self.path.lstrip("/"))
        if not os.path.isfile(path):
            self.send_body(404, b"not found")
            return
        with open(path, "rb") as f:
            self.send_body(200, f.read(), [("Content-Type", "application/json")])


server = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
server.daemon_threads = True
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
server.serve_forever()
