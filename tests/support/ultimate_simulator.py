#!/usr/bin/env python3
"""A stand-in for a C64 Ultimate's HTTP control interface, for tests and for
trying the device features without a device.

    python3 tests/support/ultimate_simulator.py --port 8064 --storage /tmp/c64 [--password pw]

It prints "ready <port>" on its first line once it listens (port 0 picks a
free one). Device paths such as /Usb0/games/x.d64 name files under --storage.

Besides the device's own requests it answers a few of its own under /sim/,
which the tests use to set the device's state and its faults and to read what
arrived:
  GET  /sim/log             every device request so far (JSON list)
  POST /sim/log/clear
  GET  /sim/state           drives, configs, menu, power, held keys (JSON)
  POST /sim/state           JSON object merged into the state
  POST /sim/fault           JSON {"path": prefix, "method": ..., "kind": ...,
                            "seconds": ..., "body": ..., "status": ..., "size": ...,
                            "headers": {...}, "times": n, "after": m (let m matching
                            requests through first), "query": {name: value} (only requests
                            with these query values)}; kinds: delay_head, delay_body, drop,
                            truncate, oversize, raw (this reply instead, the request not
                            carried out)
  POST /sim/fault/clear
  GET  /sim/memory?address=&length=   raw bytes of the memory
  GET  /sim/streams         the UDP streams sent so far (ultimate_simulator_streams.py)
  POST /sim/c64/start[?program=wizball]  starts the 6502 machine (c64_machine.py)
                            with the test program of freeze_test_program.a65 (or of
                            freeze_wizball_program.a65); from then on the memory
                            requests and Run Cart with an uploaded image go to it
  POST /sim/c64/pause       its CPU stops where it is (a frozen C64)
  GET  /sim/c64/registers   its CPU registers and chip state (JSON)
"""
import argparse
import copy
import hashlib
import json
import os
import socket
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from ultimate_simulator_streams import UdpStreams  # noqa: E402
import c64_machine  # noqa: E402

LOCK = threading.Lock()
START = time.monotonic()

STATE = {
    "version": "0.1",
    "info": {
        "product": "Ultimate 64",
        "firmware_version": "3.12",
        "fpga_version": "121",
        "core_version": "1.45",
        "hostname": "simulated-ultimate",
        "unique_id": "5EA1ED",
    },
    # The drive list as the device reports it, slot by slot.
    "drives": [
        {"a": {"enabled": True, "bus_id": 8, "type": "1541", "rom": "1541.rom",
               "image_file": "", "image_path": ""}},
        {"b": {"enabled": False, "bus_id": 9, "type": "1541", "rom": "1541.rom",
               "image_file": "", "image_path": ""}},
        {"IEC Drive": {"enabled": True, "bus_id": 11, "type": "DOS emulation",
                       "last_error": "73,U64IEC ULTIMATE DOS V1.1,00,00",
                       "partitions": [{"id": 0, "path": "/Usb0/"}]}},
        {"Printer Emulation": {"enabled": False, "bus_id": 4}},
    ],
    # A drive letter listed here keeps its old image after a mount.
    "sticky_drives": [],
    # Drives report mounted images by their 8.3 names ("GREATG~1.D64"), as
    # firmware on FAT storage may.
    "short_names": False,
    "configs": {
        "U64 Specific Settings": {
            "Joystick Swapper": {"current": "Normal",
                                 "values": ["Normal", "Swapped", "WASD Port 1", "WASD Port 2"]},
        },
        "C64 and Cartridge Settings": {
            "Cartridge": {"current": "", "values": [""]},
        },
        "User Interface Settings": {
            "Interface Type": {"current": "Freeze", "values": ["Freeze", "Overlay on HDMI"]},
        },
    },
    "menu_open": False,
    "powered": True,
    "running": None,
    "held_keys": [],
    "streams": {},
}
MEMORY = bytearray(65536)
# The 6502 machine, once a test started it.
MACHINE = None
LOG = []
FAULTS = []
PASSWORD = None
STORAGE = "."
STREAMS = UdpStreams(STATE, LOCK)


def device_file(path):
    rel = path.lstrip("/")
    full = os.path.normpath(os.path.join(STORAGE, rel))
    root = os.path.normpath(STORAGE)
    # A storage of "/" already ends in the separator.
    if full != root and not full.startswith(root.rstrip(os.sep) + os.sep):
        return None
    return full


def short_name(name):
    """The FAT 8.3 alias of a long name: upper case, six characters and ~1."""
    stem, dot, ext = name.rpartition(".")
    if not dot:
        stem, ext = name, ""
    keep = lambda t: "".join(c for c in t.upper() if c.isascii() and (c.isalnum() or c in "!#$%&'()-@^_`{}~"))
    fits = len(stem) <= 8 and len(ext) <= 3 and keep(stem) == stem.upper() and keep(ext) == ext.upper()
    stem, ext = keep(stem), keep(ext)[:3]
    short = stem if fits else stem[:6] + "~1"
    return short + ("." + ext if ext else "")


def take_fault(method, path, query=None):
    with LOCK:
        for f in FAULTS:
            if f.get("method") not in (None, method):
                continue
            if not path.startswith(f.get("path", "")):
                continue
            if any((query or {}).get(k) != v for k, v in f.get("query", {}).items()):
                continue
            if f.get("times", 1) <= 0:
                continue
            if f.get("after", 0) > 0:
                f["after"] -= 1
                continue
            f["times"] = f.get("times", 1) - 1
            return dict(f)
    return None


def merge(dst, src):
    for k, v in src.items():
        if isinstance(v, dict) and isinstance(dst.get(k), dict):
            merge(dst[k], v)
        else:
            dst[k] = v


class Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def handle_error(self, request, client_address):
        # A client that gave up on a delayed reply is one of the tested cases.
        if not isinstance(sys.exc_info()[1], (BrokenPipeError, ConnectionResetError)):
            super().handle_error(request, client_address)


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def header(self, name):
        """A request header's bytes as UTF-8 text (http.server reads them as Latin-1)."""
        value = self.headers.get(name)
        if value is None:
            return None
        return value.encode("latin-1").decode("utf-8", "surrogateescape")

    # -- plumbing ---------------------------------------------------------
    def reply(self, status, body=b"", content_type="application/json", fault=None):
        if isinstance(body, (dict, list)):
            body = json.dumps(body).encode()
        elif isinstance(body, str):
            body = body.encode()
        kind = fault["kind"] if fault else None
        if kind == "raw":
            status = fault.get("status", status)
            body = fault.get("body", "").encode("utf-8", "surrogateescape")
        if kind == "oversize":
            size = fault.get("size", 262145)
            body = (b'{"errors":[],"pad":"' + b"x" * size)[:size]
        declared = len(body)
        if kind == "truncate":
            body = body[: max(0, len(body) // 2)]
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(declared))
        for name, value in (fault or {}).get("headers", {}).items():
            self.send_header(name, value)
        self.end_headers()
        if kind == "delay_body":
            self.wfile.write(body[:1])
            self.wfile.flush()
            time.sleep(fault.get("seconds", 10))
            body = body[1:]
        self.wfile.write(body)
        self.wfile.flush()
        if kind == "truncate":
            self.close_connection = True
            self.connection.shutdown(socket.SHUT_RDWR)

    def ok(self, data=None, fault=None, status=200):
        body = {"errors": []}
        if data:
            body.update(data)
        self.reply(status, body, fault=fault)

    def fail(self, status, *errors, fault=None):
        self.reply(status, {"errors": list(errors)}, fault=fault)

    def read_body(self):
        n = int(self.headers.get("Content-Length", "0") or 0)
        return self.rfile.read(n) if n > 0 else b""

    def drop(self):
        self.close_connection = True
        try:
            self.connection.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass

    # -- dispatch ---------------------------------------------------------
    def do_GET(self):
        self.handle_any("GET")

    def do_PUT(self):
        self.handle_any("PUT")

    def do_POST(self):
        self.handle_any("POST")

    def handle_any(self, method):
        arrived = time.monotonic() - START
        url = urllib.parse.urlsplit(self.path)
        path = urllib.parse.unquote(url.path)
        query = dict(urllib.parse.parse_qsl(url.query, keep_blank_values=True))
        body = self.read_body()
        if path.startswith("/sim/"):
            return self.simulator_request(method, path, query, body)
        entry = {
            "t": arrived,
            "method": method,
            "target": self.path,
            "path": path,
            "query": query,
            "password": self.header("X-Password"),
            "accept": self.header("Accept"),
            "content_type": self.header("Content-Type"),
            "content_disposition": self.header("Content-Disposition"),
            "header_order": [k for k in self.headers.keys()],
            "body_size": len(body),
            "body_sha256": hashlib.sha256(body).hexdigest(),
        }
        if self.headers.get("Content-Type") == "application/json":
            try:
                entry["json"] = json.loads(body)
            except ValueError:
                entry["json"] = None
        with LOCK:
            LOG.append(entry)
        fault = take_fault(method, path, query)
        if fault and fault["kind"] == "delay_head":
            # Before the device acts, so that a client that gave up finds
            # the request not yet carried out.
            time.sleep(fault.get("seconds", 10))
            fault = None
        if fault and fault["kind"] == "drop":
            return self.drop()
        if PASSWORD is not None and self.header("X-Password") != PASSWORD:
            return self.reply(403, "Forbidden", content_type="text/plain", fault=fault)
        if fault and fault["kind"] == "raw":
            # The device answers this instead and does nothing.
            return self.reply(200, b"", fault=fault)
        if not path.startswith("/v1/"):
            return self.fail(404, "Not found", fault=fault)
        self.device_request(method, path[4:], query, body, fault)

    def device_request(self, method, route, query, body, fault):
        if method == "GET" and route == "version":
            return self.ok({"version": STATE["version"]}, fault)
        if method == "GET" and route == "info":
            return self.ok(STATE["info"], fault)
        if method == "GET" and route == "drives":
            with LOCK:
                drives = copy.deepcopy(STATE["drives"])
            return self.ok({"drives": drives}, fault)
        if route.startswith("drives/") and ":" in route:
            return self.drive_request(method, route, query, body, fault)
        if route.startswith("configs/"):
            return self.config_request(method, route, query, fault)
        if route.startswith("machine:"):
            return self.machine_request(method, route[8:], query, body, fault)
        if route.startswith("runners:"):
            return self.runner_request(method, route[8:], query, body, fault)
        if route.startswith("streams/") and method == "PUT":
            name, _, action = route[8:].partition(":")
            if name not in ("video", "audio", "debug") or action not in ("start", "stop"):
                return self.fail(404, "Unknown stream", fault=fault)
            target = query.get("ip") if action == "start" else None
            refused = STREAMS.refuses(target) if target else None
            if refused:
                return self.fail(404, *refused, fault=fault)
            with LOCK:
                STATE["streams"][name] = target
            if target:
                STREAMS.start(name, target)
            else:
                STREAMS.stop(name)
            return self.ok(None, fault)
        return self.fail(404, "Function not found", fault=fault)

    def drive_slot(self, letter):
        for slot in STATE["drives"]:
            if letter in slot:
                return slot[letter]
        return None

    def drive_request(self, method, route, query, body, fault):
        letter, _, action = route[7:].partition(":")
        with LOCK:
            drive = self.drive_slot(letter)
        if drive is None:
            return self.fail(404, "Drive not found", fault=fault)
        sticky = letter in STATE["sticky_drives"]
        if action == "remove" and method == "PUT":
            with LOCK:
                if not sticky:
                    drive["image_file"] = ""
                    drive["image_path"] = ""
            return self.ok(None, fault)
        if action == "mount" and method in ("PUT", "POST"):
            if method == "PUT":
                image = query.get("image", "")
                full = device_file(image)
                if full is None or not os.path.isfile(full):
                    return self.fail(400, "File not found: " + image, fault=fault)
                folder, name = image.rsplit("/", 1) if "/" in image else ("", image)
                folder = folder + "/"
            else:
                if not body:
                    return self.fail(400, "No image data", fault=fault)
                folder, name = "/Temp/", self.upload_name() or "upload"
            with LOCK:
                if not sticky:
                    drive["image_file"] = short_name(name) if STATE["short_names"] else name
                    drive["image_path"] = folder
                drive["mode"] = query.get("mode", "")
            return self.ok(None, fault)
        return self.fail(404, "Function not found", fault=fault)

    def upload_name(self):
        disp = self.header("Content-Disposition") or ""
        marker = 'filename="'
        if marker in disp:
            return disp.split(marker, 1)[1].rstrip('"')
        return None

    def config_request(self, method, route, query, fault):
        parts = route[8:].split("/")
        with LOCK:
            configs = STATE["configs"]
            if len(parts) != 2 or parts[0] not in configs or parts[1] not in configs[parts[0]]:
                return self.fail(404, "Config item not found", fault=fault)
            item = configs[parts[0]][parts[1]]
            if method == "GET":
                data = {parts[0]: {parts[1]: copy.deepcopy(item)}}
            elif method == "PUT":
                value = query.get("value")
                values = item.get("values")
                if value is None or (isinstance(values, list) and value not in values):
                    return self.fail(400, "Invalid value", fault=fault)
                item["current"] = value
                data = None
            else:
                return self.fail(405, "Method not allowed", fault=fault)
        return self.ok(data, fault)

    def machine_request(self, method, action, query, body, fault):
        if action == "poweroff" and method == "PUT":
            with LOCK:
                STATE["powered"] = False
            # The device switches off before it answers.
            return self.drop()
        if action in ("reset", "reboot", "menu_button") and method == "PUT":
            with LOCK:
                if action == "menu_button":
                    STATE["menu_open"] = not STATE["menu_open"]
                else:
                    STATE["running"] = None
                    STATE["held_keys"] = []
            return self.ok(None, fault)
        if action == "menu_screen" and method == "GET":
            if STATE["menu_open"]:
                return self.ok(None, fault)
            return self.fail(404, "Menu not active", fault=fault)
        if action == "readmem" and method == "GET":
            try:
                address = int(query.get("address", ""), 16)
                length = int(query.get("length", "256"))
            except ValueError:
                return self.fail(400, "Bad address", fault=fault)
            if address + length > 65536 or length < 0:
                return self.fail(400, "Range out of memory", fault=fault)
            if MACHINE:
                data = MACHINE.dma_read(address, length)
            else:
                with LOCK:
                    data = bytes(MEMORY[address:address + length])
            return self.reply(200, data, content_type="application/octet-stream", fault=fault)
        if action == "writemem" and method in ("PUT", "POST"):
            try:
                address = int(query.get("address", ""), 16)
                data = bytes.fromhex(query["data"]) if method == "PUT" else body
            except (ValueError, KeyError):
                return self.fail(400, "Bad address or data", fault=fault)
            if address + len(data) > 65536:
                return self.fail(400, "Range out of memory", fault=fault)
            if MACHINE:
                MACHINE.dma_write(address, data)
            else:
                with LOCK:
                    MEMORY[address:address + len(data)] = data
            return self.ok(None, fault)
        if action == "input" and method == "POST":
            return self.keyboard_input(body, fault)
        return self.fail(404, "Function not found", fault=fault)

    def keyboard_input(self, body, fault):
        try:
            events = json.loads(body)["events"]
        except (ValueError, KeyError, TypeError):
            return self.fail(400, "Invalid keyboard input", fault=fault)
        with LOCK:
            held = STATE["held_keys"]
            for e in events:
                keys = e.get("input", [])
                if len(keys) > 8:
                    return self.fail(400, "Too many keys", fault=fault)
                if e.get("transition") == "press":
                    held.extend(k for k in keys if k not in held)
                elif e.get("transition") == "release":
                    STATE["held_keys"] = held = [k for k in held if k not in keys]
        return self.ok(None, fault)

    def runner_request(self, method, runner, query, body, fault):
        if runner not in ("run_prg", "run_crt", "sidplay", "load_prg", "modplay"):
            return self.fail(404, "Function not found", fault=fault)
        if method == "PUT":
            name = query.get("file", "")
            full = device_file(name)
            if full is None or not os.path.isfile(full):
                return self.fail(400, "File not found: " + name, fault=fault)
        elif method == "POST":
            if not body:
                return self.fail(400, "No file data", fault=fault)
            name = self.upload_name() or ""
        else:
            return self.fail(405, "Method not allowed", fault=fault)
        with LOCK:
            STATE["running"] = {"runner": runner, "file": name, "size": len(body)}
        if MACHINE and runner == "run_crt" and method == "POST":
            MACHINE.run_cartridge(body)
        return self.ok(None, fault)

    def machine_simulator_request(self, method, path, query):
        global MACHINE
        if path == "/sim/c64/start" and method == "POST":
            if MACHINE is None:
                MACHINE = c64_machine.C64Machine()
            name = "freeze_wizball_program.bin" if query.get("program") == "wizball" else "freeze_test_program.bin"
            program = os.path.join(os.path.dirname(os.path.abspath(__file__)), name)
            with open(program, "rb") as f:
                MACHINE.load(0x7C00, f.read())
            MACHINE.start_at(0x7C00)
            return self.send_raw(b"{}")
        if path == "/sim/c64/pause" and method == "POST" and MACHINE:
            MACHINE.pause()
            return self.send_raw(b"{}")
        if path == "/sim/c64/registers" and method == "GET" and MACHINE:
            return self.send_raw(json.dumps(MACHINE.registers()).encode())
        return self.send_raw(b"unknown simulator request", 404)

    # -- the simulator's own requests --------------------------------------
    def simulator_request(self, method, path, query, body):
        if path == "/sim/streams" and method == "GET":
            return self.send_raw(json.dumps(STREAMS.report()).encode())
        if path.startswith("/sim/c64/"):
            return self.machine_simulator_request(method, path, query)
        with LOCK:
            if path == "/sim/log" and method == "GET":
                data = json.dumps(LOG)
            elif path == "/sim/log/clear":
                LOG.clear()
                data = "{}"
            elif path == "/sim/state" and method == "GET":
                data = json.dumps(STATE)
            elif path == "/sim/state" and method == "POST":
                merge(STATE, json.loads(body))
                data = "{}"
            elif path == "/sim/fault" and method == "POST":
                FAULTS.append(json.loads(body))
                data = "{}"
            elif path == "/sim/fault/clear":
                FAULTS.clear()
                data = "{}"
            elif path == "/sim/memory" and method == "GET":
                address = int(query.get("address", "0"), 16)
                length = int(query.get("length", "65536"))
                if MACHINE:
                    return self.send_raw(MACHINE.dma_read(address, length))
                raw = bytes(MEMORY[address:address + length])
                return self.send_raw(raw)
            elif path == "/sim/memory" and method == "POST":
                address = int(query.get("address", "0"), 16)
                if MACHINE:
                    MACHINE.dma_write(address, body)
                else:
                    MEMORY[address:address + len(body)] = body
                data = "{}"
            else:
                data = None
        if data is None:
            return self.send_raw(b"unknown simulator request", 404)
        self.send_raw(data.encode())

    def send_raw(self, data, status=200):
        self.send_response(status)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)


def main():
    global PASSWORD, STORAGE
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--port", type=int, default=0)
    ap.add_argument("--storage", default=".")
    ap.add_argument("--password", default=None)
    ap.add_argument("--password-file", default=None, help="read the password from this file")
    args = ap.parse_args()
    PASSWORD = args.password
    if args.password_file:
        with open(args.password_file, "rb") as f:
            PASSWORD = f.read().decode("utf-8", "surrogateescape")
    STORAGE = os.path.abspath(args.storage)
    server = Server(("127.0.0.1", args.port), Handler)
    print("ready", server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
