"""The C64 of the Ultimate simulator: a 6502 core of our own and as much of
the machine around it as Freeze to CRT touches - the CPU port $00/$01 and
its banking, the raster registers of the video chip ($D011/$D012/$D019/
$D01A) with their interrupt, the interrupt control and timer A of both CIAs
(CIA 1 raises IRQ, CIA 2 NMI), colour RAM, and a Magic Desk cartridge whose
bank register is $DE00. There are no ROMs: a reset with a cartridge starts
it through its $8000 vector as the KERNAL would; without one the CPU idles.

The machine runs in a thread of its own, about as fast as a PAL C64 when the
host allows; the device's memory requests reach its memory between two
instructions, as DMA does.

A CPU waiting in a loop for the device (the capture routine polling its
command byte, the program's own stop loop) keeps a host core busy for
nothing, so such a loop runs at a tenth of the speed until the device writes
to the memory or the loop ends: a loop counts as waiting once it has stayed
in 64 bytes of code for a frame with the same A, X and Y at every look,
without touching the I/O chips or taking an interrupt (a delay loop counts
down a register, a copy loop moves one, and a program waiting on the raster
or a timer reads the chips).
Time the host did not give the machine is caught up only up to a tenth of a
second: a machine paused, or starved on a busy host, goes on at its own pace
instead of running flat out for as long as it fell behind."""
import contextlib
import threading
import time

CYCLES_PER_LINE = 63
LINES = 312
CYCLES_PER_FRAME = CYCLES_PER_LINE * LINES
CPU_HZ = 985248
CHUNK = 2000  # cycles run under the lock at a time
QUIET_CHUNKS = 10  # a waiting loop: 20000 cycles, about a frame
QUIET_SPAN = 64
QUIET_PAUSE = 0.02  # seconds between two chunks of a waiting loop
LAG_LIMIT = 0.1  # seconds


class Cia:
    def __init__(self):
        self.regs = bytearray(16)
        self.mask = 0
        self.flags = 0
        self.latch = 0xFFFF
        self.counter = 0xFFFF

    def read(self, r):
        if r == 4:
            return self.counter & 0xFF
        if r == 5:
            return self.counter >> 8
        if r == 13:
            value = self.flags | (0x80 if self.flags & self.mask else 0)
            self.flags = 0
            return value
        return self.regs[r]

    def write(self, r, v):
        if r == 4:
            self.latch = (self.latch & 0xFF00) | v
        elif r == 5:
            self.latch = (self.latch & 0x00FF) | (v << 8)
            if not self.regs[14] & 1:
                self.counter = self.latch
        elif r == 13:
            if v & 0x80:
                self.mask |= v & 0x1F
            else:
                self.mask &= ~v & 0x1F
            return
        elif r == 14:
            if v & 0x10:
                self.counter = self.latch
            v &= ~0x10
        self.regs[r] = v

    def run(self, cycles):
        if not self.regs[14] & 1:
            return
        self.counter -= cycles
        while self.counter < 0:
            self.flags |= 1
            if self.regs[14] & 8:
                self.regs[14] &= ~1
                self.counter = self.latch
                return
            self.counter += self.latch + 1

    def asserting(self):
        return bool(self.flags & self.mask)


class C64Machine:
    def __init__(self):
        self.ram = bytearray(65536)
        self.color = bytearray(1024)
        self.vic = bytearray(0x40)
        self.sid = bytearray(0x20)
        self.cia1 = Cia()
        self.cia2 = Cia()
        self.ddr = 0x2F
        self.port = 0x37
        self.raster_compare = 0
        self.vic_flags = 0
        self.vic_mask = 0
        self.cart = None  # list of 8 KiB banks
        self.cart_bank = 0
        self.cart_off = True
        self.a = self.x = self.y = 0
        self.sp = 0xFF
        self.p = 0x24
        self.pc = 0
        self.cycles = 0
        self.nmi_line = False
        self.idle = True
        self.jammed = False
        self.lock = threading.RLock()
        self.waiting = 0
        self.waiting_lock = threading.Lock()
        self.thread = None
        self.stopping = False
        self.touched = False  # I/O or an interrupt in this chunk
        self.quiet = 0  # chunks of a waiting loop so far
        self.quiet_from = self.quiet_to = 0
        self.quiet_regs = None
        self.woken = threading.Event()
        self.ops = self._build_ops()

    # -- control ---------------------------------------------------------
    def load(self, address, data):
        with self._outside():
            self.ram[address:address + len(data)] = data
            self._wake()

    def start_at(self, pc):
        with self._outside():
            self.pc = pc
            self.sp = 0xFF
            self.p = 0x24
            self.idle = False
            self._wake()
        self._ensure_thread()

    def run_cartridge(self, crt):
        """Inserts a CRT image of the Magic Desk kind and resets into it."""
        banks = [bytes(8192)] * 64
        at = 64
        while at + 16 <= len(crt):
            length = int.from_bytes(crt[at + 4:at + 8], "big")
            bank = int.from_bytes(crt[at + 10:at + 12], "big")
            data = crt[at + 16:at + length]
            if bank < 64:
                banks[bank] = bytes(data[:8192]).ljust(8192, b"\xff")
            at += length
        with self._outside():
            self.cart = banks
            self.cart_bank = 0
            self.cart_off = False
            self.vic = bytearray(0x40)
            self.vic_flags = self.vic_mask = 0
            self.raster_compare = 0
            self.cia1 = Cia()
            self.cia2 = Cia()
            self.ddr, self.port = 0x2F, 0x37
            rom = self.cart[0]
            if rom[4:9] == b"\xc3\xc2\xcd\x38\x30":
                self.start_at(rom[0] | rom[1] << 8)
                self.p |= 0x04
            else:
                self.idle = True

    def registers(self):
        with self._outside():
            return {"a": self.a, "x": self.x, "y": self.y, "sp": self.sp, "p": self.p, "pc": self.pc,
                    "ddr": self.ddr, "port": self.port, "raster_compare": self.raster_compare,
                    "vic_mask": self.vic_mask, "cia1_mask": self.cia1.mask, "cia2_mask": self.cia2.mask,
                    "cartridge_on": self.cart is not None and not self.cart_off, "cycles": self.cycles,
                    "jammed": self.jammed}

    def pause(self):
        with self._outside():
            self.idle = True

    @contextlib.contextmanager
    def _outside(self):
        """The lock for everyone but the CPU thread. Python's lock is not fair:
        a CPU running behind real time never sleeps and would take the lock
        back before a waiting request woke, starving the device's memory
        requests for seconds on a busy machine. So the CPU gives way to them."""
        with self.waiting_lock:
            self.waiting += 1
        try:
            with self.lock:
                yield
        finally:
            with self.waiting_lock:
                self.waiting -= 1

    def _ensure_thread(self):
        if self.thread is None:
            self.thread = threading.Thread(target=self._run, daemon=True)
            self.thread.start()

    def _wake(self):
        """Full speed again: the device changed the memory (or the program)."""
        self.quiet = 0
        self.woken.set()

    def _waiting_loop(self):
        """Whether the chunk just run continues a loop that waits (see the
        module's text); called with the lock held."""
        regs = (self.a, self.x, self.y)
        if self.touched or self.idle:
            self.quiet = 0
            return False
        if self.quiet and regs == self.quiet_regs and \
                max(self.quiet_to, self.pc) - min(self.quiet_from, self.pc) < QUIET_SPAN:
            self.quiet_from = min(self.quiet_from, self.pc)
            self.quiet_to = max(self.quiet_to, self.pc)
            self.quiet += 1
        else:
            self.quiet, self.quiet_regs, self.quiet_from, self.quiet_to = 1, regs, self.pc, self.pc
        return self.quiet >= QUIET_CHUNKS

    def _run(self):
        start = time.monotonic()
        done = 0
        while not self.stopping:
            waiting = False
            with self.lock:
                if not self.idle:
                    self.touched = False
                    target = self.cycles + CHUNK
                    while self.cycles < target and not self.idle:
                        self.step()
                    done += CHUNK
                    waiting = self._waiting_loop()
                    if waiting:
                        self.woken.clear()
            while self.waiting and not self.stopping:
                time.sleep(0.0002)
            now = time.monotonic()
            if self.idle or waiting:
                # Time while paused or waiting slowly is not caught up.
                start = now - done / CPU_HZ
                if self.idle:
                    time.sleep(0.005)
                else:
                    self.woken.wait(QUIET_PAUSE)
                continue
            ahead = done / CPU_HZ - (now - start)
            if ahead > 0.002:
                time.sleep(ahead)
            elif ahead < -LAG_LIMIT:
                start = now - done / CPU_HZ - LAG_LIMIT

    # -- the device's memory requests: I/O at $D000, RAM elsewhere ---------
    def dma_read(self, address, length):
        with self._outside():
            return bytes(self._dma_byte(a) for a in range(address, address + length))

    def dma_write(self, address, data):
        with self._outside():
            self._wake()
            for i, v in enumerate(data):
                a = address + i
                if 0xD000 <= a < 0xE000:
                    self.io_write(a, v)
                else:
                    self.ram[a] = v

    def _dma_byte(self, a):
        if 0xD000 <= a < 0xE000:
            return self.io_read(a)
        return self.ram[a]

    # -- the CPU's view ------------------------------------------------------
    def raster(self):
        return (self.cycles // CYCLES_PER_LINE) % LINES

    def io_visible(self):
        return (self.port & 3) != 0 and (self.port & 4) != 0

    def read(self, a):
        if a < 2:
            return self.ddr if a == 0 else self.port
        if 0xD000 <= a < 0xE000 and self.io_visible():
            return self.io_read(a)
        if 0x8000 <= a < 0xA000 and self.cart is not None and not self.cart_off and (self.port & 3) == 3:
            return self.cart[self.cart_bank][a - 0x8000]
        return self.ram[a]

    def write(self, a, v):
        if a < 2:
            if a == 0:
                self.ddr = v
            else:
                self.port = v
        if 0xD000 <= a < 0xE000 and self.io_visible():
            self.io_write(a, v)
            return
        self.ram[a] = v

    def io_read(self, a):
        self.touched = True
        if a < 0xD400:
            r = a & 0x3F
            if r == 0x11:
                return (self.vic[0x11] & 0x7F) | (0x80 if self.raster() & 0x100 else 0)
            if r == 0x12:
                return self.raster() & 0xFF
            if r == 0x19:
                return self.vic_flags | (0x80 if self.vic_flags & self.vic_mask else 0) | 0x70
            if r == 0x1A:
                return self.vic_mask | 0xF0
            return self.vic[r]
        if a < 0xD800:
            return self.sid[a & 0x1F]
        if a < 0xDC00:
            return self.color[a - 0xD800] | 0xF0
        if a < 0xDD00:
            return self.cia1.read(a & 15)
        if a < 0xDE00:
            return self.cia2.read(a & 15)
        return 0xFF

    def io_write(self, a, v):
        self.touched = True
        if a < 0xD400:
            r = a & 0x3F
            if r == 0x11:
                self.raster_compare = (self.raster_compare & 0xFF) | ((v & 0x80) << 1)
            elif r == 0x12:
                self.raster_compare = (self.raster_compare & 0x100) | v
            elif r == 0x19:
                self.vic_flags &= ~v & 0x0F
            elif r == 0x1A:
                self.vic_mask = v & 0x0F
            self.vic[r] = v
        elif a < 0xD800:
            self.sid[a & 0x1F] = v
        elif a < 0xDC00:
            self.color[a - 0xD800] = v & 0x0F
        elif a < 0xDD00:
            self.cia1.write(a & 15, v)
        elif a < 0xDE00:
            self.cia2.write(a & 15, v)
        elif a == 0xDE00 and self.cart is not None:
            self.cart_off = bool(v & 0x80)
            self.cart_bank = v & 0x3F

    # -- time and interrupts -------------------------------------------------
    def tick(self, cycles):
        before = self.cycles // CYCLES_PER_LINE
        self.cycles += cycles
        after = self.cycles // CYCLES_PER_LINE
        for line in range(before + 1, after + 1):
            if line % LINES == self.raster_compare:
                self.vic_flags |= 1
        self.cia1.run(cycles)
        self.cia2.run(cycles)

    def push(self, v):
        self.ram[0x100 + self.sp] = v
        self.sp = (self.sp - 1) & 0xFF

    def pull(self):
        self.sp = (self.sp + 1) & 0xFF
        return self.ram[0x100 + self.sp]

    def interrupt(self, vector):
        self.touched = True
        self.push(self.pc >> 8)
        self.push(self.pc & 0xFF)
        self.push((self.p | 0x20) & ~0x10)
        self.p |= 0x04
        self.pc = self.read(vector) | self.read(vector + 1) << 8
        self.tick(7)

    def step(self):
        nmi = self.cia2.asserting()
        if nmi and not self.nmi_line:
            self.nmi_line = True
            self.interrupt(0xFFFA)
            return
        self.nmi_line = nmi
        if not self.p & 0x04 and (self.cia1.asserting() or self.vic_flags & self.vic_mask):
            self.interrupt(0xFFFE)
            return
        op = self.read(self.pc)
        self.pc = (self.pc + 1) & 0xFFFF
        self.ops[op]()

    # -- the instruction set -------------------------------------------------
    def _build_ops(self):
        m = self
        ops = [None] * 256

        def fetch():
            v = m.read(m.pc)
            m.pc = (m.pc + 1) & 0xFFFF
            return v

        def fetch16():
            lo = fetch()
            return lo | fetch() << 8

        # Addressing modes give an address; immediate gives None.
        def imm():
            return None

        def zp():
            return fetch()

        def zpx():
            return (fetch() + m.x) & 0xFF

        def zpy():
            return (fetch() + m.y) & 0xFF

        def ab():
            return fetch16()

        def abx():
            return (fetch16() + m.x) & 0xFFFF

        def aby():
            return (fetch16() + m.y) & 0xFFFF

        def izx():
            z = (fetch() + m.x) & 0xFF
            return m.read(z) | m.read((z + 1) & 0xFF) << 8

        def izy():
            z = fetch()
            return ((m.read(z) | m.read((z + 1) & 0xFF) << 8) + m.y) & 0xFFFF

        def nz(v):
            m.p = (m.p & 0x7D) | (v & 0x80) | (0 if v else 0x02)
            return v

        def operand(mode):
            a = mode()
            return fetch() if a is None else m.read(a)

        def setc(c):
            m.p = (m.p & 0xFE) | (1 if c else 0)

        def adc(v):
            c = m.p & 1
            if m.p & 0x08:
                lo = (m.a & 0x0F) + (v & 0x0F) + c
                hi = (m.a >> 4) + (v >> 4)
                if lo > 9:
                    lo += 6
                    hi += 1
                r = ((m.a + v + c) & 0xFF)
                m.p = (m.p & 0x3D) | (0 if r else 2)
                m.p |= 0x40 if (~(m.a ^ v) & (m.a ^ (hi << 4)) & 0x80) else 0
                m.p |= (hi << 4) & 0x80
                if hi > 9:
                    hi += 6
                setc(hi > 15)
                m.a = ((hi << 4) | (lo & 0x0F)) & 0xFF
                return
            r = m.a + v + c
            m.p = (m.p & 0xBF) | (0x40 if (~(m.a ^ v) & (m.a ^ r) & 0x80) else 0)
            setc(r > 0xFF)
            m.a = nz(r & 0xFF)

        def sbc(v):
            if m.p & 0x08:
                c = m.p & 1
                r = m.a - v - (1 - c)
                lo = (m.a & 0x0F) - (v & 0x0F) - (1 - c)
                hi = (m.a >> 4) - (v >> 4)
                if lo < 0:
                    lo -= 6
                    hi -= 1
                if hi < 0:
                    hi -= 6
                m.p = (m.p & 0xBF) | (0x40 if ((m.a ^ v) & (m.a ^ r) & 0x80) else 0)
                setc(r >= 0)
                nz(r & 0xFF)
                m.a = ((hi << 4) | (lo & 0x0F)) & 0xFF
                return
            adc(v ^ 0xFF)

        def compare(reg, v):
            r = reg - v
            setc(r >= 0)
            nz(r & 0xFF)

        def branch(flag, value):
            def run():
                off = fetch()
                if bool(m.p & flag) == value:
                    if off & 0x80:
                        off -= 256
                    m.pc = (m.pc + off) & 0xFFFF
                    m.tick(3)
                else:
                    m.tick(2)
            return run

        def rmw(mode, fn, cycles):
            def run():
                a = mode()
                m.write(a, fn(m.read(a)))
                m.tick(cycles)
            return run

        def acc(fn):
            def run():
                m.a = fn(m.a)
                m.tick(2)
            return run

        def asl(v):
            setc(v & 0x80)
            return nz((v << 1) & 0xFF)

        def lsr(v):
            setc(v & 1)
            return nz(v >> 1)

        def rol(v):
            c = m.p & 1
            setc(v & 0x80)
            return nz(((v << 1) | c) & 0xFF)

        def ror(v):
            c = m.p & 1
            setc(v & 1)
            return nz((v >> 1) | (c << 7))

        def inc(v):
            return nz((v + 1) & 0xFF)

        def dec(v):
            return nz((v - 1) & 0xFF)

        def load(reg, mode, cycles):
            def run():
                setattr(m, reg, nz(operand(mode)))
                m.tick(cycles)
            return run

        def store(reg, mode, cycles):
            def run():
                m.write(mode(), getattr(m, reg))
                m.tick(cycles)
            return run

        def alu(fn, mode, cycles):
            def run():
                fn(operand(mode))
                m.tick(cycles)
            return run

        def ora(v):
            m.a = nz(m.a | v)

        def and_(v):
            m.a = nz(m.a & v)

        def eor(v):
            m.a = nz(m.a ^ v)

        def cmp_a(v):
            compare(m.a, v)

        def cpx(v):
            compare(m.x, v)

        def cpy(v):
            compare(m.y, v)

        def bit(v):
            m.p = (m.p & 0x3D) | (v & 0xC0) | (0 if v & m.a else 2)

        groups = [
            (ora, 0x00), (and_, 0x20), (eor, 0x40), (adc, 0x60), (cmp_a, 0xC0), (sbc, 0xE0),
        ]
        for fn, base in groups:
            for off, mode, cyc in ((0x09, imm, 2), (0x05, zp, 3), (0x15, zpx, 4), (0x0D, ab, 4),
                                   (0x1D, abx, 4), (0x19, aby, 4), (0x01, izx, 6), (0x11, izy, 5)):
                ops[base + off] = alu(fn, mode, cyc)
        for off, mode, cyc in ((0x05, zp, 3), (0x15, zpx, 4), (0x0D, ab, 4), (0x1D, abx, 5), (0x19, aby, 5),
                               (0x01, izx, 6), (0x11, izy, 6)):
            ops[0x80 + off] = store("a", mode, cyc)
        for code, mode, cyc in ((0xA9, imm, 2), (0xA5, zp, 3), (0xB5, zpx, 4), (0xAD, ab, 4), (0xBD, abx, 4),
                                (0xB9, aby, 4), (0xA1, izx, 6), (0xB1, izy, 5)):
            ops[code] = load("a", mode, cyc)
        for code, mode, cyc in ((0xA2, imm, 2), (0xA6, zp, 3), (0xB6, zpy, 4), (0xAE, ab, 4), (0xBE, aby, 4)):
            ops[code] = load("x", mode, cyc)
        for code, mode, cyc in ((0xA0, imm, 2), (0xA4, zp, 3), (0xB4, zpx, 4), (0xAC, ab, 4), (0xBC, abx, 4)):
            ops[code] = load("y", mode, cyc)
        for code, mode, cyc in ((0x86, zp, 3), (0x96, zpy, 4), (0x8E, ab, 4)):
            ops[code] = store("x", mode, cyc)
        for code, mode, cyc in ((0x84, zp, 3), (0x94, zpx, 4), (0x8C, ab, 4)):
            ops[code] = store("y", mode, cyc)
        for code, mode, cyc in ((0xE0, imm, 2), (0xE4, zp, 3), (0xEC, ab, 4)):
            ops[code] = alu(cpx, mode, cyc)
        for code, mode, cyc in ((0xC0, imm, 2), (0xC4, zp, 3), (0xCC, ab, 4)):
            ops[code] = alu(cpy, mode, cyc)
        ops[0x24] = alu(bit, zp, 3)
        ops[0x2C] = alu(bit, ab, 4)
        for base, fn in ((0x00, asl), (0x20, rol), (0x40, lsr), (0x60, ror)):
            ops[base + 0x0A] = acc(fn)
            ops[base + 0x06] = rmw(zp, fn, 5)
            ops[base + 0x16] = rmw(zpx, fn, 6)
            ops[base + 0x0E] = rmw(ab, fn, 6)
            ops[base + 0x1E] = rmw(abx, fn, 7)
        for base, fn in ((0xE0, inc), (0xC0, dec)):
            ops[base + 0x06] = rmw(zp, fn, 5)
            ops[base + 0x16] = rmw(zpx, fn, 6)
            ops[base + 0x0E] = rmw(ab, fn, 6)
            ops[base + 0x1E] = rmw(abx, fn, 7)
        for code, flag, value in ((0x10, 0x80, False), (0x30, 0x80, True), (0x50, 0x40, False),
                                  (0x70, 0x40, True), (0x90, 0x01, False), (0xB0, 0x01, True),
                                  (0xD0, 0x02, False), (0xF0, 0x02, True)):
            ops[code] = branch(flag, value)

        def implied(fn, cycles=2):
            def run():
                fn()
                m.tick(cycles)
            return run

        def setflag(mask, on):
            def fn():
                m.p = (m.p | mask) if on else (m.p & ~mask & 0xFF)
            return fn

        for code, mask, on in ((0x18, 1, False), (0x38, 1, True), (0x58, 4, False), (0x78, 4, True),
                               (0xB8, 0x40, False), (0xD8, 8, False), (0xF8, 8, True)):
            ops[code] = implied(setflag(mask, on))

        def tax():
            m.x = nz(m.a)

        def txa():
            m.a = nz(m.x)

        def tay():
            m.y = nz(m.a)

        def tya():
            m.a = nz(m.y)

        def tsx():
            m.x = nz(m.sp)

        def txs():
            m.sp = m.x

        def inx():
            m.x = nz((m.x + 1) & 0xFF)

        def dex():
            m.x = nz((m.x - 1) & 0xFF)

        def iny():
            m.y = nz((m.y + 1) & 0xFF)

        def dey():
            m.y = nz((m.y - 1) & 0xFF)

        for code, fn in ((0xAA, tax), (0x8A, txa), (0xA8, tay), (0x98, tya), (0xBA, tsx), (0x9A, txs),
                         (0xE8, inx), (0xCA, dex), (0xC8, iny), (0x88, dey), (0xEA, lambda: None)):
            ops[code] = implied(fn)

        def pha():
            m.push(m.a)

        def php():
            m.push(m.p | 0x30)

        def pla():
            m.a = nz(m.pull())

        def plp():
            m.p = (m.pull() & 0xEF) | 0x20

        ops[0x48] = implied(pha, 3)
        ops[0x08] = implied(php, 3)
        ops[0x68] = implied(pla, 4)
        ops[0x28] = implied(plp, 4)

        def jmp():
            m.pc = fetch16()
            m.tick(3)

        def jmpi():
            a = fetch16()
            # The 6502 does not carry into the high byte of the pointer.
            m.pc = m.read(a) | m.read((a & 0xFF00) | ((a + 1) & 0xFF)) << 8
            m.tick(5)

        def jsr():
            target = fetch16()
            back = (m.pc - 1) & 0xFFFF
            m.push(back >> 8)
            m.push(back & 0xFF)
            m.pc = target
            m.tick(6)

        def rts():
            lo = m.pull()
            m.pc = ((lo | m.pull() << 8) + 1) & 0xFFFF
            m.tick(6)

        def rti():
            m.p = (m.pull() & 0xEF) | 0x20
            lo = m.pull()
            m.pc = lo | m.pull() << 8
            m.tick(6)

        def brk():
            m.pc = (m.pc + 1) & 0xFFFF
            m.push(m.pc >> 8)
            m.push(m.pc & 0xFF)
            m.push(m.p | 0x30)
            m.p |= 0x04
            m.pc = m.read(0xFFFE) | m.read(0xFFFF) << 8
            m.tick(7)

        ops[0x4C] = jmp
        ops[0x6C] = jmpi
        ops[0x20] = jsr
        ops[0x60] = rts
        ops[0x40] = rti
        ops[0x00] = brk

        def jam():
            # An opcode this core does not know stops the CPU where it is.
            m.pc = (m.pc - 1) & 0xFFFF
            m.idle = True
            m.jammed = True

        return [op or jam for op in ops]
