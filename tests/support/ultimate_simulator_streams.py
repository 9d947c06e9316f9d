"""The simulated C64 Ultimate's UDP streams: the picture in 780-byte packets
and the sound in 770-byte packets, sent to the address a stream start names,
with fault knobs.

The content describes itself, so a receiver's output can be checked without
knowing which packets arrived:
  picture: lines 0-7 draw the frame number as 16 bars of 24 pixels, bar b in
           colour 1 when bit b is set, else colour 6; every other pixel has
           colour ((x // 24) + y + frame) % 16, so a picture put together from
           two frames differs from the reference of either.
  sound:   the left sample of every stereo frame is the running sample
           counter (low 16 bits, as signed), the right sample the packet's
           sequence number; no sent block is all zero.

Knobs (the "stream_knobs" member of POST /sim/state, read on every packet):
  standard   "pal" (68 packets a picture at 50.12 Hz, sound at 47983 Hz)
             or "ntsc" (60 packets at 59.83 Hz, sound at 47940 Hz)
  speed      rate factor (1.0)
  loss, duplicate, reorder, wrong_size, foreign
             chance per packet (0..1): dropped; sent twice; held back and
             sent after the next; sent one byte short or long as well; a
             copy sent first from 127.0.0.2 (another host), its header
             intact and its pixels or samples inverted
  burst      {"every": n, "length": m}: of every n packets, m in a row lost
  pause      seconds without any packet, once, from the moment it is set
  seed       seed of the chance knobs (0)
  flash_every
             seconds (off): to check that sound and picture stay together,
             the first picture at or after every multiple of this device
             time is white below the bars, and the sound block holding the
             first sample at or after it is a full-scale click (+20000 /
             -20000 alternating, both channels); device time counts
             pictures and samples at the nominal rates on one clock that
             both streams share (it runs from the simulator's start, at
             `speed`, and stands still during a pause), so a stream started
             later begins where the device is, not at time 0
  click_hz   the click is instead a full-scale sine of this frequency
             (+-20000, both channels), which survives a lossy sound codec
             that cuts the alternating one
  marks_kept true: the packets of a flash or a click are never lost nor
             held back, so every mark reaches the receiver
  (posting "stream_knobs": null sets every knob back)
  unicast_refused
             a start to a non-multicast address is answered with HTTP 404
             and the single error "Network Host Resolve Error", as a device
             that cannot resolve the computer does
GET /sim/streams reports per stream: target, packets and frames (pictures or
sound blocks) sent, and the sequence numbers / frame numbers sent last.
"""
import math
import random
import socket
import struct
import threading
import time

PAL = {"packets": 68, "rate": 50.12, "lines": 272, "audio_rate": 47983}
NTSC = {"packets": 60, "rate": 59.83, "lines": 240, "audio_rate": 47940}
FOREIGN_HOST = "127.0.0.2"


def picture_line(frame, y):
    """192 packed bytes of line y of the picture with this frame number."""
    out = bytearray(192)
    for k in range(192):
        bar = (2 * k) // 24
        if y < 8:
            c = 1 if (frame >> bar) & 1 else 6
        else:
            c = (bar + y + frame) % 16
        out[k] = c | (c << 4)
    return bytes(out)


class PictureSource:
    """Packed pictures by frame number; the body repeats every 16 frames."""

    def __init__(self):
        self.bodies = {}

    def packed(self, frame, lines, flash=False):
        if flash:
            return b"".join(picture_line(frame, y) for y in range(8)) + b"\x11" * (192 * (lines - 8))
        body = self.bodies.get((frame % 16, lines))
        if body is None:
            body = b"".join(picture_line(frame % 16, y) for y in range(8, lines))
            self.bodies[(frame % 16, lines)] = body
        return b"".join(picture_line(frame, y) for y in range(8)) + body


def multicast_address(host):
    try:
        return 224 <= int(host.split(".")[0]) <= 239
    except ValueError:
        return False


class StreamSender(threading.Thread):
    def __init__(self, streams, name, target):
        super().__init__(daemon=True)
        self.streams = streams
        self.name_ = name
        host, _, port = target.rpartition(":")
        self.target = (host, int(port))
        self.stopped = threading.Event()
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind(("127.0.0.1", 0))
        if multicast_address(host):
            self.sock.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton("127.0.0.1"))
            self.sock.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_LOOP, 1)
        self.foreign = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.foreign.bind((FOREIGN_HOST, 0))
        if multicast_address(host):
            self.foreign.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton("127.0.0.1"))
            self.foreign.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_LOOP, 1)
        self.held = None
        self.counter = 0
        self.pauses_seen = streams.paused_total
        self.stats = {"target": target, "packets": 0, "frames": 0, "last": None}

    def stop(self):
        self.stopped.set()

    def send(self, data, knobs, rng):
        burst = knobs.get("burst")
        self.counter += 1
        if burst and self.counter % max(1, int(burst.get("every", 1))) < int(burst.get("length", 0)):
            return
        if rng.random() < knobs.get("loss", 0.0):
            return
        if rng.random() < knobs.get("wrong_size", 0.0):
            bad = data[:-1] if rng.random() < 0.5 else data + b"\0"
            self.sock.sendto(bad, self.target)
        if rng.random() < knobs.get("foreign", 0.0):
            # A well-formed packet with other content: only its sender gives it away.
            head = 12 if self.name_ == "video" else 2
            self.foreign.sendto(bytes(data[:head]) + bytes(b ^ 0xFF for b in data[head:]), self.target)
        copies = 2 if rng.random() < knobs.get("duplicate", 0.0) else 1
        if self.held is None and rng.random() < knobs.get("reorder", 0.0):
            self.held = data
            return
        for _ in range(copies):
            self.sock.sendto(data, self.target)
        if self.held is not None:
            self.sock.sendto(self.held, self.target)
            self.held = None
        self.stats["packets"] += 1

    def first_unit(self, knobs):
        """The device's number of the first unit (picture or sound block)
        this stream sends, the one that begins next on the shared clock, and
        when its first packet is complete: a packet goes out once the
        pictures' lines or the samples it carries have been made."""
        std = NTSC if knobs.get("standard") == "ntsc" else PAL
        speed = float(knobs.get("speed", 1.0))
        now = time.monotonic()
        device_now = self.streams.device_seconds(now, speed)
        if self.name_ == "video":
            unit_seconds = 1.0 / std["rate"]
            first_part = unit_seconds / (std["lines"] // 4)
        else:
            unit_seconds = 192.0 / std["audio_rate"]
            first_part = unit_seconds
        unit = math.ceil(device_now / unit_seconds)
        return unit, now + (unit * unit_seconds + first_part - device_now) / speed

    def run(self):
        knobs = self.streams.knobs()
        rng = random.Random(knobs.get("seed", 0))
        source = PictureSource()
        frame = 0
        seq = 0
        # Marks are placed by the device's unit numbers; the frame and packet
        # numbers the stream sends count from 0.
        first_unit, next_at = self.first_unit(knobs)
        try:
            while not self.stopped.is_set():
                knobs = self.streams.knobs()
                paused = self.streams.paused_total
                if paused != self.pauses_seen:
                    # The device stood still: what was due is due that much later.
                    next_at += paused - self.pauses_seen
                    self.pauses_seen = paused
                pause_until = self.streams.pause_until
                if pause_until and time.monotonic() < pause_until:
                    self.stopped.wait(0.005)
                    continue
                std = NTSC if knobs.get("standard") == "ntsc" else PAL
                speed = float(knobs.get("speed", 1.0))
                if self.name_ == "video":
                    flash = self.flash_due(first_unit + frame, std["rate"], knobs)
                    packed = source.packed(frame, std["lines"], flash)
                    knobs = self.knobs_for_mark(knobs, flash)
                    count = std["lines"] // 4
                    step = 1.0 / (std["rate"] * speed * count)
                    for i in range(count):
                        line = i * 4
                        word = line | (0x8000 if i == count - 1 else 0)
                        head = struct.pack("<HHHHBBH", seq & 0xFFFF, frame & 0xFFFF, word, 384, 4, 4, 0)
                        self.wait_until(next_at)
                        self.send(head + packed[line * 192:(line + 4) * 192], knobs, rng)
                        seq += 1
                        next_at += step
                    self.stats["last"] = frame & 0xFFFF
                    frame += 1
                else:
                    step = 192.0 / (std["audio_rate"] * speed)
                    samples = bytearray(768)
                    first = self.stats["frames"] * 192
                    click = self.flash_due((first_unit + self.stats["frames"]) * 192, std["audio_rate"], knobs, 192)
                    for i in range(192):
                        if click:
                            v = self.click_sample(knobs, std["audio_rate"], i)
                            struct.pack_into("<hh", samples, i * 4, v, v)
                        else:
                            struct.pack_into("<HH", samples, i * 4, (first + i) & 0xFFFF, seq & 0xFFFF)
                    knobs = self.knobs_for_mark(knobs, click)
                    self.wait_until(next_at)
                    self.send(struct.pack("<H", seq & 0xFFFF) + bytes(samples), knobs, rng)
                    self.stats["last"] = seq & 0xFFFF
                    seq += 1
                    next_at += step
                self.stats["frames"] += 1
        finally:
            self.sock.close()
            self.foreign.close()

    @staticmethod
    def flash_due(first, rate, knobs, count=1):
        """Whether units first .. first+count-1 (pictures or samples at this
        rate) hold the first one at or after a multiple of flash_every."""
        every = knobs.get("flash_every")
        if not every:
            return False
        period = float(every) * rate
        # Marks fall on units ceil(k * period); the first mark at or after
        # `first` decides.
        k = 0 if first <= 0 else math.floor((first - 1) / period) + 1
        mark = math.ceil(k * period)
        return first <= mark < first + count

    @staticmethod
    def click_sample(knobs, rate, i):
        """Sample i of a click block."""
        hz = knobs.get("click_hz")
        if hz:
            return int(round(20000 * math.sin(2 * math.pi * float(hz) * i / rate)))
        return 20000 if i % 2 == 0 else -20000

    @staticmethod
    def knobs_for_mark(knobs, marked):
        """The knobs a mark's packets are sent with: with marks_kept, no loss
        and no holding back."""
        if not (marked and knobs.get("marks_kept")):
            return knobs
        return {**knobs, "loss": 0.0, "reorder": 0.0, "burst": None}

    def wait_until(self, when):
        delay = when - time.monotonic()
        if delay > 0:
            self.stopped.wait(delay)


class UdpStreams:
    """The running senders by stream name, and the knobs they read."""

    def __init__(self, state, lock):
        self.state = state
        self.lock = lock
        self.senders = {}
        self.pause_until = None
        self.seen_pause = None
        # The device's clock: from here, less the pauses.
        self.epoch = time.monotonic()
        self.paused_total = 0.0

    def knobs(self):
        with self.lock:
            knobs = dict(self.state.get("stream_knobs") or {})
            pause = knobs.get("pause")
            if pause and pause != self.seen_pause:
                self.seen_pause = pause
                self.pause_until = time.monotonic() + float(pause)
                self.paused_total += float(pause)
            elif not pause:
                self.seen_pause = None
        return knobs

    def device_seconds(self, now, speed):
        """The device's time at `now` (a pause still running counts whole)."""
        with self.lock:
            paused = self.paused_total
        return max(now - self.epoch - paused, 0.0) * speed

    def refuses(self, target):
        """The 404 error list a start to this target gets, or None."""
        host = target.rpartition(":")[0]
        if self.knobs().get("unicast_refused") and not multicast_address(host):
            return ["Network Host Resolve Error"]
        return None

    def start(self, name, target):
        self.stop(name)
        if name not in ("video", "audio"):
            return
        sender = StreamSender(self, name, target)
        self.senders[name] = sender
        sender.start()

    def stop(self, name):
        sender = self.senders.get(name)
        if sender:
            sender.stop()
            sender.join()
            sender.stats["target"] = None

    def report(self):
        """Also of stopped streams: their counts stay, their target is None."""
        return {name: dict(s.stats) for name, s in self.senders.items()}
