"""What the end-to-end tests share: a private X server, the program started under the fake UART,
screenshots, pointer and keyboard through xdotool, and the fake UART's line log.

CTest passes the paths of what was built in the environment:
  VALOMER_E2E_PROGRAM      the program (build/src/app/valomer)
  VALOMER_E2E_FAKE_UART    the fake UART preload library
  VALOMER_E2E_TEXT_INK     the helper that renders a text as the message boxes do
  VALOMER_E2E_PRELOAD_FIRST  (sanitizer build) the sanitizer runtime, preloaded ahead of the
                           fake UART because it must come first in the library list
Both port variables are set by CTest to paths that are no device; every program started here
gets its own values on top, never a /dev path.
"""

import contextlib
import ctypes
import ctypes.util
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import time
import traceback
import unittest

CLIENT_WIDTH, CLIENT_HEIGHT = 568, 382
# The plot's drawing area starts inside Picture1's 2-pixel sunken border.
PLOT_LEFT, PLOT_TOP = 18, 2
PLOT_WIDTH, PLOT_HEIGHT = 533, 261

# Centres of the controls the tests use, in client pixels.
START_BUTTON = (16 + 32, 272 + 30)
POWER_SWITCH = (512 + 12, 280 + 23)
LAMP = (516 + 8, 344 + 8)
CHECK2_BELOW_CHECK1 = (24 + 30, 352 + 18)  # the part of Check2 that Check1 does not cover
TIME_BASE_BUTTONS = {n: (168 + 64 * (n - 1) + 28, 344 + 12) for n in range(1, 6)}

TEAL = (0, 128, 128)
WAIT_SECONDS = 20.0  # how long any awaited state may take before the test gives up


def need(variable):
    value = os.environ.get(variable)
    if not value:
        raise unittest.SkipTest(f"{variable} is not set (run through CTest)")
    return value


def wait_until(condition, what, timeout=WAIT_SECONDS, interval=0.05, seen=None):
    """Polls `condition` until it returns something true, and returns that. On expiry it fails
    naming `what` it waited for and, where `seen` is given, what `seen()` says was there."""
    deadline = time.monotonic() + timeout
    with waiting_for(what):
        while True:
            result = condition()
            if result:
                return result
            if time.monotonic() > deadline:
                raise AssertionError(f"gave up after {timeout:g} s waiting for {what}"
                                     + (f"; saw: {seen()}" if seen else ""))
            time.sleep(interval)


# ---- Every wait bounded, and named when the test file's time runs out -----------------------
#
# Each wait above has its own time-out, and so do the X clients and the programs' ends below;
# but a run of waits that each stay within theirs can still outlast CTest's time-out for the
# file, and CTest then ends the test with whatever it printed so far (unittest reports failures
# only at the end: nothing). So the file keeps a deadline of its own, a little before CTest's
# (VALOMER_E2E_TIMEOUT, set by CMake), and when it passes, the test fails there and then: it
# prints what it was waiting for, where, and what the programs it started wrote so far, and the
# clean-ups stop what the test started.

_waits = []           # what the test is waiting for now, innermost last
_outputs = {}         # callables giving what a running program wrote so far: (name, text)
_DEADLINE_MARGIN = 15.0  # seconds left to the clean-ups and the summary after the deadline


@contextlib.contextmanager
def waiting_for(what):
    """Names the wait in the block for the file's deadline."""
    _waits.append(what)
    try:
        yield
    finally:
        _waits.pop()


def watch_output(key, describe):
    """Registers `describe()` -> (name, text) to be printed when the file's deadline passes;
    None as `describe` takes it back."""
    if describe is None:
        _outputs.pop(key, None)
    else:
        _outputs[key] = describe


def _deadline_passed(number, frame):
    signal.setitimer(signal.ITIMER_REAL, 0)
    what = _waits[-1] if _waits else "nothing named (see the stack)"
    lines = [f"e2e: the test file's time ran out while waiting for {what}; stack:\n"]
    lines += traceback.format_stack(frame)
    for describe in list(_outputs.values()):
        try:
            name, text = describe()
        except Exception as error:  # a report, never a second failure
            name, text = "output", f"(unreadable: {error})"
        lines.append(f"--- {name} so far ---\n{text[-4000:]}\n")
    sys.stderr.write("".join(lines))
    sys.stderr.flush()
    raise AssertionError(f"the test file's time ran out while waiting for {what}")


def _arm_file_deadline():
    seconds = float(os.environ.get("VALOMER_E2E_TIMEOUT", "0") or 0)
    if seconds > _DEADLINE_MARGIN and hasattr(signal, "setitimer"):
        signal.signal(signal.SIGALRM, _deadline_passed)
        signal.setitimer(signal.ITIMER_REAL, seconds - _DEADLINE_MARGIN)


_arm_file_deadline()


def finish(process, what, timeout=WAIT_SECONDS, input=None):
    """communicate() on a process started with pipes, bounded: gives (stdout, stderr), or kills
    it and fails naming `what` with the stderr it wrote so far."""
    with waiting_for(what):
        try:
            return process.communicate(input, timeout=timeout)
        except subprocess.TimeoutExpired as expired:
            process.kill()
            _, late_error = process.communicate(timeout=WAIT_SECONDS)
            error = (expired.stderr or b"") + (late_error or b"")
            raise AssertionError(f"gave up after {timeout:g} s waiting for {what}; stderr so far:\n"
                                 f"{error.decode(errors='replace')}") from None


def run_bounded(command, what, timeout=WAIT_SECONDS, **options):
    """subprocess.run with its output captured, bounded: fails naming `what` with the stderr so
    far when `command` does not end within `timeout`."""
    with waiting_for(what):
        try:
            return subprocess.run(command, capture_output=True, timeout=timeout, **options)
        except subprocess.TimeoutExpired as expired:
            raise AssertionError(f"gave up after {timeout:g} s waiting for {what}; stderr so far:\n"
                                 f"{(expired.stderr or b'').decode(errors='replace')}") from None


def strerror_as_the_window_says(number):
    """The system's text for an error number as the window writes it on stderr: Qt sets the
    program's locale from the environment, so under sl_SI.UTF-8 the C library's reason comes in
    Slovene (the stderr texts may follow the locale; the files it writes never do)."""
    import locale
    previous = locale.setlocale(locale.LC_MESSAGES)
    try:
        locale.setlocale(locale.LC_MESSAGES, "")
        return os.strerror(number)
    finally:
        locale.setlocale(locale.LC_MESSAGES, previous)


def preload_list():
    """LD_PRELOAD for the program: the fake UART, behind the sanitizer runtime if there is one."""
    first = os.environ.get("VALOMER_E2E_PRELOAD_FIRST")
    fake = need("VALOMER_E2E_FAKE_UART")
    return f"{first}:{fake}" if first else fake


def assert_port_variables_safe(environment):
    """Both port variables set, and neither on a device; a pseudo-terminal (/dev/pts/N) is
    allowed, being no serial port."""
    for name in ("VALOMER_COM1", "VALOMER_COM2"):
        value = environment.get(name, "")
        if not value or (value.startswith("/dev") and not re.fullmatch(r"/dev/pts/[0-9]+", value)):
            raise AssertionError(f"{name}={value!r} could reach a real device")


# ---- X server ------------------------------------------------------------------------------

class XServer:
    """Xvfb on a free display number (it picks one and tells it through -displayfd), bare or
    with a window manager: "openbox", as Debian installs it, started on this display alone."""

    SIZE = (1024, 768)  # the screen, which no panel takes from

    def __init__(self, workdir, window_manager=None, size=None):
        self.window_manager = None
        self.size = size or self.SIZE
        read_end, write_end = os.pipe()
        self._stderr = open(os.path.join(workdir, "xvfb.log"), "wb")
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "%dx%dx24" % self.size,
             "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=self._stderr)
        os.close(write_end)
        number = b""
        try:
            # Xvfb writes the number and then the newline; the pipe stays open until it has both.
            deadline = time.monotonic() + WAIT_SECONDS
            with waiting_for("Xvfb to tell its display number"):
                while not number.endswith(b"\n") and time.monotonic() < deadline:
                    ready, _, _ = select.select([read_end], [], [], 0.5)
                    chunk = os.read(read_end, 16) if ready else b""
                    if ready and not chunk:
                        break
                    number += chunk
        finally:
            os.close(read_end)
        number = number.decode().strip()
        if not number.isdigit():
            self.stop()
            raise AssertionError(f"Xvfb did not tell its display number within {WAIT_SECONDS:g} s "
                                 f"(it wrote {number!r}); its log:\n{self.log_text()}")
        self.display = ":" + number
        if window_manager == "openbox":
            self._start_openbox(workdir)
        elif window_manager is not None:
            self.stop()
            raise AssertionError(f"unknown window manager {window_manager!r}")

    def _start_openbox(self, workdir):
        # Debian's own configuration (/etc/xdg/openbox/rc.xml: the Clearlooks theme, its title
        # font and buttons), not the user's: the configuration and cache folders are the test's.
        home = os.path.join(workdir, "openbox")
        os.makedirs(home, exist_ok=True)
        self._wm_log = open(os.path.join(workdir, "openbox.log"), "wb")
        self.window_manager = subprocess.Popen(
            ["openbox", "--sm-disable"],
            env={**os.environ, "DISPLAY": self.display, "XDG_CONFIG_HOME": home,
                 "XDG_CACHE_HOME": home, "XDG_DATA_HOME": home},
            stdin=subprocess.DEVNULL, stdout=self._wm_log, stderr=subprocess.STDOUT)

        # A window manager that is ready names itself on a window of its own, which the root
        # window points to (_NET_SUPPORTING_WM_CHECK). Openbox sets it once it has taken over
        # the screen, so every window mapped afterwards is framed.
        def ready():
            if self.window_manager.poll() is not None:
                raise AssertionError("openbox ended at its start")
            check = self.root_property("_NET_SUPPORTING_WM_CHECK")
            return check and self.window_property(check[0], "_NET_WM_NAME") == ["Openbox"]

        def seen():
            with open(self._wm_log.name, "rb") as text:
                return "openbox's log:\n" + text.read().decode(errors="replace")
        try:
            wait_until(ready, "openbox to manage the screen", seen=seen)
        except AssertionError:
            self.stop()
            raise

    def stop(self):
        if self.window_manager is not None:
            stop_process(self.window_manager)
            self._wm_log.close()
            self.window_manager = None
        stop_process(self.process)
        self._stderr.close()

    def log_text(self):
        self._stderr.flush()
        with open(self._stderr.name, "rb") as text:
            return text.read().decode(errors="replace")

    def run(self, *arguments, check=True):
        """Runs an X client (xdotool, import, ...) on this display; returns its stdout. A client
        that does not end (xdotool's --sync on a window that never gets there) fails the test,
        naming the call."""
        result = run_bounded(arguments, "X client " + " ".join(arguments),
                             env={**os.environ, "DISPLAY": self.display}, stdin=subprocess.DEVNULL)
        if check and result.returncode != 0:
            raise AssertionError(f"{arguments[0]} failed: {result.stderr.decode(errors='replace')}")
        return result.stdout

    def xdotool(self, *arguments, check=True):
        return self.run("xdotool", *arguments, check=check).decode(errors="replace")

    def visible_windows(self, pid):
        """(id, title, x, y, width, height) of the process's shown top-level windows: their
        client areas, on the screen, without the window manager's frame."""
        ids = self.xdotool("search", "--onlyvisible", "--pid", str(pid), check=False).split()
        windows = []
        for window in ids:
            title = self.xdotool("getwindowname", window, check=False).strip()
            shape = self.client_area(window)
            if shape is None:
                continue  # gone in the meantime
            windows.append((window, title) + shape)
        return windows

    def client_area(self, window):
        """(x, y, width, height) of a window on the screen. xwininfo's absolute place, since
        xdotool adds the offset within a window manager's frame once more."""
        text = self.run("xwininfo", "-id", str(window), check=False).decode(errors="replace")
        fields = {}
        for line in text.splitlines():
            name, _, value = line.strip().partition(":")
            fields[name] = value.strip()
        try:
            return (int(fields["Absolute upper-left X"]), int(fields["Absolute upper-left Y"]),
                    int(fields["Width"]), int(fields["Height"]))
        except (KeyError, ValueError):
            return None

    def window_property(self, window, name):
        """A property's values as xprop prints them (numbers as text, strings unquoted), or
        None when the window has no such property."""
        return self._property(["-id", str(window)], name)

    def root_property(self, name):
        return self._property(["-root"], name)

    def _property(self, where, name):
        text = self.run("xprop", *where, name, check=False).decode(errors="replace").strip()
        head, separator, values = text.partition(" = ")
        if not separator:
            # Window-valued properties read "NAME(WINDOW): window id # 0x..."
            head, separator, values = text.partition("window id # ")
            return values.split(", ") if separator else None
        return [value.strip().strip('"') for value in values.split(", ")]

    def frame(self, window):
        """(x, y, width, height) of the window with the frame that the window manager drew
        around it (_NET_FRAME_EXTENTS: left, right, top, bottom); the client area alone where
        there is no window manager."""
        x, y, width, height = self.client_area(window)
        extents = self.window_property(window, "_NET_FRAME_EXTENTS")
        left, right, top, bottom = (int(e) for e in extents) if extents else (0, 0, 0, 0)
        return x - left, y - top, width + left + right, height + top + bottom

    def window_state(self, window):
        """"Normal" or "Iconic", as the window manager keeps it in WM_STATE (None without)."""
        text = self.run("xprop", "-id", str(window), "WM_STATE", check=False).decode()
        for line in text.splitlines():
            if "window state:" in line:
                return line.split(":", 1)[1].strip()
        return None


    def screenshot(self):
        data = self.run("import", "-window", "root", "-depth", "8", "ppm:-")
        return Image.from_ppm(data)

    # No --sync: it waits for the pointer to move, forever when it is there already. The X
    # server applies the motion and the click of one client in order without it.
    def click(self, x, y):
        self.xdotool("mousemove", str(x), str(y), "click", "1")

    def move_pointer(self, x, y):
        self.xdotool("mousemove", str(x), str(y))

    def press_key_in(self, window, key):
        self.xdotool("windowfocus", "--sync", window, check=False)
        self.xdotool("key", key)

    def request_close(self, window):
        send_delete_window(self.display, int(window))


class Image:
    def __init__(self, width, height, rgb):
        self.width, self.height, self.rgb = width, height, rgb

    @classmethod
    def from_ppm(cls, data):
        # P6 header: magic, width, height, maximum, each followed by whitespace. A picture cut
        # short (import ending early on an X error) is refused: scanning for the end of a field
        # past the data's end would never stop.
        header = re.match(rb"P6\s+(\d+)\s+(\d+)\s+255\s", data)
        if header is None:
            raise AssertionError(f"the screenshot is no 8-bit PPM picture: {data[:40]!r}")
        width, height = int(header.group(1)), int(header.group(2))
        rgb = data[header.end():]
        if len(rgb) != 3 * width * height:
            raise AssertionError(f"the {width}x{height} screenshot has {len(rgb)} bytes of "
                                 f"pixels, not {3 * width * height}")
        return cls(width, height, rgb)

    def pixel(self, x, y):
        offset = 3 * (y * self.width + x)
        return tuple(self.rgb[offset:offset + 3])


def is_dark(rgb):
    """Black text and trace; not the teal background, the green grid or grey anti-aliasing."""
    return max(rgb) < 100


def stop_process(process, grace=5.0):
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(grace)
        except subprocess.TimeoutExpired:
            process.kill()
            try:
                process.wait(grace)
            except subprocess.TimeoutExpired:
                raise AssertionError(f"{process.args[0]} (pid {process.pid}) did not end "
                                     f"{grace:g} s after SIGKILL") from None


# ---- WM_DELETE_WINDOW, as a window manager sends it when the user closes a window -----------

class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("data", ctypes.c_long * 5)]


class _Event(ctypes.Union):
    _fields_ = [("message", _ClientMessage), ("pad", ctypes.c_long * 24)]


def send_delete_window(display_name, window):
    xlib = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    xlib.XInternAtom.restype = ctypes.c_ulong
    xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    xlib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                ctypes.POINTER(_Event)]
    xlib.XFlush.argtypes = [ctypes.c_void_p]
    xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = xlib.XOpenDisplay(display_name.encode())
    if not display:
        raise AssertionError(f"cannot open display {display_name}")
    try:
        event = _Event()
        event.message.type = 33  # ClientMessage
        event.message.window = window
        event.message.message_type = xlib.XInternAtom(display, b"WM_PROTOCOLS", 0)
        event.message.format = 32
        event.message.data[0] = xlib.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
        event.message.data[1] = 0  # CurrentTime
        xlib.XSendEvent(display, window, 0, 0, ctypes.byref(event))
        xlib.XFlush(display)
    finally:
        xlib.XCloseDisplay(display)


# ---- The fake UART's log --------------------------------------------------------------------

class LineLog:
    """The events of the fake UART: (ns, kind, value), in order."""

    def __init__(self, path, events=None):
        self.events = [] if events is None else events
        if events is None and os.path.exists(path):
            with open(path) as text:
                self.events = LineLog.parse(text.read())

    @staticmethod
    def parse(text):
        """The events of the log's text. The fake appends whole lines in one write, which a
        reader may catch half done (a capture's log is megabytes): what follows the last line
        end is not there yet."""
        events = []
        for line in text.split("\n")[:-1]:
            if line.startswith("#") or not line.strip():
                continue
            ns, kind, value = line.split()
            events.append((int(ns), kind, int(value, 16 if kind == "termios" else 10)))
        return events

    def between(self, start_ns, end_ns=None):
        return [e for e in self.events if e[0] >= start_ns and (end_ns is None or e[0] < end_ns)]

    @staticmethod
    def calls(events):
        """The events as (kind, value), without timestamps: what the program did, in order."""
        return [(kind, value) for _, kind, value in events]

    def opened_ports(self):
        """The ports the program opened, in order."""
        return [value for _, kind, value in self.events if kind == "open"]

    def lines_at(self, ns):
        """DTR, RTS and break as the port had them at `ns` (None when the port was closed)."""
        state = None
        for when, kind, value in self.events:
            if when >= ns:
                break
            if kind == "open":
                state = {"dtr": 1, "rts": 1, "brk": 0}  # the driver raises DTR and RTS on open
            elif kind == "close":
                state = None
            elif kind in ("dtr", "rts", "brk") and state is not None:
                state[kind] = value
        return state


# The settings the fake port has before anyone changed them, as the kernel gives a serial port
# on its first open (fake_uart/fake_port.cpp): what the program must put back when it closes.
FRESH_PORT_CFLAG = termios.CS8 | termios.CREAD | termios.HUPCL | termios.B9600


def opening(port):
    """How an open that takes the port shows in the log: the open, then the one status read by
    which the program makes sure the port has modem lines (the module is unsupplied: 0)."""
    return [("open", port), ("dsr", 0)]


def closing(port):
    """How the program gives the port back: the settings it found put back, exclusive mode
    left, then the close."""
    return [("termios", FRESH_PORT_CFLAG), ("nxcl", port), ("close", port)]


def unloading(port):
    """How the program's shutdown shows on the port: TXD, RTS and DTR cleared, then the port
    given back."""
    return [("brk", 0), ("rts", 0), ("dtr", 0)] + closing(port)


# One conversion cycle as the port sees it: an RTS pulse, then eight DSR reads, each followed
# by a DTR pulse.
CYCLE = [("rts", 1), ("rts", 0)] + [("dsr", None), ("dtr", 1), ("dtr", 0)] * 8
CYCLE_LENGTH = len(CYCLE)


def split_cycles(calls):
    """Splits line calls into conversion cycles; raises AssertionError where one departs from
    the cycle. Returns the value each cycle read, most significant bit first."""
    if len(calls) % CYCLE_LENGTH != 0:
        raise AssertionError(f"{len(calls)} line calls are no whole number of "
                             f"{CYCLE_LENGTH}-call cycles")
    values = []
    for start in range(0, len(calls), CYCLE_LENGTH):
        cycle = calls[start:start + CYCLE_LENGTH]
        value = 0
        for (kind, level), (want_kind, want_level) in zip(cycle, CYCLE):
            if kind != want_kind or (want_level is not None and level != want_level):
                raise AssertionError(f"cycle {start // CYCLE_LENGTH}: {cycle} departs from "
                                     f"the conversion cycle")
            if kind == "dsr":
                value = value * 2 + level
        values.append(value)
    return values


# ---- Was the record on time? ----------------------------------------------------------------
#
# A test that asserts a record's shape (a step at a given sample, a picture to the pixel) assumes
# that the conversions kept their 0.2 ms slots; a machine that holds the program for a moment
# (other builds, no realtime priority) makes the signal move on under a stalled record, and the
# record then rightly differs. Such a test checks that premise on each record and takes another
# one, or skips saying why; it never loosens what it asserts about a record on time.

SLOT_NS = 200_000  # samples are 0.2 ms apart on every time base


class LinesTiming:
    """How a capture's record kept its slots, from the fake UART's line log (see
    lateness_on_the_lines): `late` samples, `worst_ms` lateness, `span_ms` from the record's
    first conversion to its last (109.8 ms for 550 samples on time: how long the signal had to
    move on under it), and `median_conversion_ms`, how long a conversion took on the lines (a
    stall of the machine leaves that short; a port or a schedule too slow for the slots does
    not)."""

    def __init__(self, late, worst_ms, span_ms, median_conversion_ms):
        self.late, self.worst_ms, self.span_ms = late, worst_ms, span_ms
        self.median_conversion_ms = median_conversion_ms

    def conversions_fit(self):
        """Whether a conversion took less than half a slot: the port and the program keep the
        schedule, so what made samples late was the machine holding the program up."""
        return self.median_conversion_ms < SLOT_NS / 2e6

    def __str__(self):
        return (f"{self.late} samples late on the lines, worst {self.worst_ms:.1f} ms, "
                f"the record over {self.span_ms:.1f} ms, conversions of "
                f"{self.median_conversion_ms:.3f} ms")


def lateness_on_the_lines(log, started_ns, samples):
    """LinesTiming of the first capture after `started_ns`: each conversion starts with its RTS
    pulse and ends with its eighth DTR pulse, the record being the capture's last `samples`
    conversions. A sample is late, as the program counts it, when it started a whole slot or
    more after its slot; the slots' origin is taken as early as the starts allow, so this never
    finds a sample late that was not (it may miss one by the few microseconds between the
    program's clock reading and its line call)."""
    events = log.between(started_ns)
    calls = LineLog.calls(events)
    begin = calls.index(("brk", 1))
    end = calls.index(("brk", 0), begin)
    capture = events[begin:end]
    starts = [i for i, (_, kind, value) in enumerate(capture) if (kind, value) == ("rts", 1)]
    starts = starts[-samples:]
    spans = sorted(capture[i + CYCLE_LENGTH - 1][0] - capture[i][0] for i in starts
                   if i + CYCLE_LENGTH - 1 < len(capture))
    behind = [capture[i][0] - index * SLOT_NS for index, i in enumerate(starts)]
    origin = min(behind)
    late = sum(1 for b in behind if b - origin >= SLOT_NS)
    return LinesTiming(late, (max(behind) - origin) / 1e6,
                       (capture[starts[-1]][0] - capture[starts[0]][0]) / 1e6,
                       spans[len(spans) // 2] / 1e6)


def take_on_time(test, attempt, tries=3):
    """Calls `attempt()` until it gives a record on time, at most `tries` times, and returns what
    it gave; skips the test with the reasons when every record was late. `attempt` returns
    (result, None) for a record on time, (result, reason) for a late one."""
    reasons = []
    for _ in range(tries):
        result, late = attempt()
        if late is None:
            return result
        reasons.append(late)
        print(f"e2e: a late record, taken again: {late}", file=sys.stderr, flush=True)
    test.skipTest(f"each of {tries} records was late, so their shape proves nothing: "
                  + "; ".join(reasons))


# ---- The program ----------------------------------------------------------------------------

class Program:
    """The shipped program on an X server, its COM2 (or COM1) on the fake UART."""

    def __init__(self, x, workdir, device, com1, com2, signal_spec="sim:wave=dc,offset=77",
                 runtime_folder=True):
        self.x = x
        self.log_path = os.path.join(workdir, "lines.log")
        environment = dict(os.environ)
        environment.pop("QT_QPA_PLATFORM", None)
        # A desktop session gives every program a runtime folder of the user's own; without
        # one (runtime_folder=False) Qt warns about it on stderr.
        environment.pop("XDG_RUNTIME_DIR", None)
        if runtime_folder:
            runtime = os.path.join(workdir, "runtime")
            os.makedirs(runtime, mode=0o700, exist_ok=True)
            environment["XDG_RUNTIME_DIR"] = runtime
        environment.update({
            "DISPLAY": x.display,
            "QT_QPA_PLATFORM": "xcb",
            "VALOMER_COM1": com1,
            "VALOMER_COM2": com2,
            "LD_PRELOAD": preload_list(),
            "VALOMER_FAKE_UART_PATH": device,
            "VALOMER_FAKE_UART_SIGNAL": signal_spec,
            "VALOMER_FAKE_UART_LOG": self.log_path,
        })
        assert_port_variables_safe(environment)
        self._output = open(os.path.join(workdir, "program.log"), "wb")
        self.process = subprocess.Popen([need("VALOMER_E2E_PROGRAM")], env=environment,
                                        stdin=subprocess.DEVNULL, stdout=self._output,
                                        stderr=subprocess.STDOUT)
        self.window = None
        self._log_read = None  # (the file's identity, how far it was read, its events)
        watch_output(self, lambda: (f"the program's output (pid {self.process.pid})", self.output()))

    def stop(self):
        watch_output(self, None)
        stop_process(self.process)
        self._output.close()

    def output(self):
        if not self._output.closed:
            self._output.flush()
        with open(self._output.name, "rb") as text:
            return text.read().decode(errors="replace")

    def log(self):
        """The line log so far. Read on from where the last call stopped: waits poll it every
        50 ms, and a session's log grows to megabytes, which parsed whole each time kept a busy
        machine's processor from the program under test."""
        try:
            info = os.stat(self.log_path)
        except FileNotFoundError:
            self._log_read = None
            return LineLog(self.log_path, [])
        identity = (info.st_dev, info.st_ino)
        if self._log_read is None or self._log_read[0] != identity or info.st_size < self._log_read[1]:
            self._log_read = (identity, 0, [])
        _, offset, events = self._log_read
        with open(self.log_path, "rb") as text:
            text.seek(offset)
            data = text.read()
        whole = data.rfind(b"\n") + 1
        events.extend(LineLog.parse(data[:whole].decode()))
        self._log_read = (identity, offset + whole, events)
        return LineLog(self.log_path, list(events))

    def wait_for_line_event(self, kind, value, after_ns, what):
        """Waits until the log shows the event after `after_ns`. The fake UART writes its log
        whenever the break starts or ends, so this can wait for the start or the end of a capture
        or a switch-off."""
        def seen():
            events = self.log().between(after_ns)
            return (f"{len(events)} line events since, the last {LineLog.calls(events[-3:])}; "
                    f"the program's output:\n{self.output()}")
        return wait_until(lambda: (kind, value) in LineLog.calls(self.log().between(after_ns)),
                          what, seen=seen)

    def windows(self):
        return self.x.visible_windows(self.process.pid)

    def main_window(self):
        for window in self.windows():
            if window[4] == CLIENT_WIDTH and window[5] > CLIENT_HEIGHT:
                return window
        return None

    def title(self):
        """The main window's title; "" while the window system has the window in between (a
        dialog just closed, the window being framed)."""
        window = self.main_window()
        return window[1] if window else ""

    def boxes(self):
        """Shown windows other than the main window that carry a title: the message boxes."""
        return [w for w in self.windows()
                if w[1] and not (w[4] == CLIENT_WIDTH and w[5] > CLIENT_HEIGHT)]

    def wait_for_box(self, title=None):
        def box():
            if self.process.poll() is not None:
                raise AssertionError(f"the program ended while a box was awaited:\n{self.output()}")
            found = [b for b in self.boxes() if title is None or b[1] == title]
            return found[0] if found else None
        return wait_until(box, f"a message box titled {title!r}", seen=self.describe_windows)

    def describe_windows(self):
        """The program's shown windows and its output so far, for a wait that gave up."""
        return f"windows {self.windows()}; the program's output:\n{self.output()}"

    def dismiss(self, box):
        self.x.press_key_in(box[0], "Return")
        wait_until(lambda: all(b[0] != box[0] for b in self.boxes()), "the box to close",
                   seen=self.describe_windows)

    def wait_for_window(self):
        """Waits for the main window, framed and settled in its place: a window manager frames
        it after it is mapped, and the program centres it once more by that frame."""
        last = [None]

        def settled():
            if self.process.poll() is not None:
                raise AssertionError(f"the program ended before its window showed:\n{self.output()}")
            window = self.main_window()
            shape = window and (window, self.x.frame(window[0]))
            steady = shape is not None and shape == last[0]
            last[0] = shape
            return window if steady else None
        self.window = wait_until(settled, "the main window", interval=0.2,
                                 seen=self.describe_windows)
        return self.window

    def click_menu_bar(self, x):
        """Clicks the menu bar, `x` pixels from the window's left edge."""
        _, _, left, top, _, height = self.window
        self.x.click(left + x, top + (height - CLIENT_HEIGHT) // 2)

    def client_point(self, x, y):
        """Screen position of a point given in the window's client pixels."""
        _, _, left, top, _, height = self.window
        return left + x, top + height - CLIENT_HEIGHT + y

    def plot_point(self, x, y):
        return self.client_point(PLOT_LEFT + x, PLOT_TOP + y)

    def plot_pixel(self, image, x, y):
        return image.pixel(*self.plot_point(x, y))

    def lamp(self, image):
        """'green' or 'red': the colour that most of the lamp's pixels lean to."""
        left, top = self.client_point(LAMP[0] - 8, LAMP[1] - 8)
        pixels = [image.pixel(left + dx, top + dy) for dx in range(16) for dy in range(16)]
        green = sum(1 for r, g, b in pixels if g > r + 60 and g > b + 30)
        red = sum(1 for r, g, b in pixels if r > g + 60 and r > b + 30)
        return "green" if green > red else "red" if red > green else None

    def wait_for_lamp(self, colour):
        return wait_until(lambda: self.lamp(self.x.screenshot()) == colour, f"a {colour} lamp",
                          seen=lambda: f"a {self.lamp(self.x.screenshot())} lamp; "
                                       + self.describe_windows())

    def unpainted_plot(self, image):
        """The points of a coarse grid over the plot that show anything but its background."""
        return [(x, y) for x in range(0, PLOT_WIDTH, 19) for y in range(0, PLOT_HEIGHT, 13)
                if self.plot_pixel(image, x, y) != TEAL]

    def dark_rows(self, image, columns):
        """The plot's rows drawn dark in each of `columns`: {column: [row, ...]}."""
        return {x: [y for y in range(PLOT_HEIGHT) if is_dark(self.plot_pixel(image, x, y))]
                for x in columns}

    def switch_on(self):
        """Clicks the power switch and waits for the green lamp; gives when it clicked."""
        clicked = monotonic_ns()
        self.click(POWER_SWITCH)
        self.wait_for_lamp("green")
        return clicked

    def take_record(self, time_base_button, what):
        """Clicks time-base button `time_base_button` (None: leaves the one that is down), then
        Start, and waits until the capture has ended on the lines (TXD back in break); gives when
        it clicked Start."""
        if time_base_button is not None:
            self.click(TIME_BASE_BUTTONS[time_base_button])
        started = monotonic_ns()
        self.click(START_BUTTON)
        self.wait_for_line_event("brk", 0, started, what)
        return started

    def click(self, client_xy):
        self.x.click(*self.client_point(*client_xy))

    def move_to(self, client_xy):
        self.x.move_pointer(*self.client_point(*client_xy))

    def wait_for_exit(self, timeout=WAIT_SECONDS):
        try:
            with waiting_for("the program's end"):
                return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError(f"the program did not end within {timeout:g} s; its output:\n"
                                 f"{self.output()}") from None


def assert_start_picture(test, program):
    """The window as it starts: the plot shows its background alone, and the lamp is red. The
    window may be shown a moment before it is painted on a busy machine: that is awaited."""
    def painted():
        image = program.x.screenshot()
        return program.unpainted_plot(image) == [] and program.lamp(image) == "red"
    try:
        wait_until(painted, "the window's first picture")
    except AssertionError:
        pass  # the assertions below say what is drawn instead
    first = program.x.screenshot()
    test.assertEqual(program.unpainted_plot(first), [],
                     "before any redraw the plot shows its background alone")
    test.assertEqual(program.lamp(first), "red")


class ProgramTestCase(unittest.TestCase):
    """Gives each test a work folder and an X server, and stops whatever it started."""

    # None: a bare X server; "openbox": with that window manager.
    WINDOW_MANAGER = None

    def setUp(self):
        for tool in ("Xvfb", "xdotool", "import", "xwininfo", "xprop") + (
                (self.WINDOW_MANAGER,) if self.WINDOW_MANAGER else ()):
            if shutil.which(tool) is None:
                self.skipTest(f"{tool} is not installed")
        assert_port_variables_safe(os.environ)
        self.workdir = tempfile.mkdtemp(prefix="valomer-e2e-")
        self.addCleanup(shutil.rmtree, self.workdir, True)
        self.x = XServer(self.workdir, self.WINDOW_MANAGER)
        self.addCleanup(self.x.stop)
        # The fake UART's device: a plain file that the preloaded library makes a serial port.
        self.device = os.path.join(self.workdir, "ttyFAKE0")
        open(self.device, "w").close()

    def start(self, com1=None, com2=None, **options):
        """Starts the program; a port left as None is the fake UART (COM2 by default)."""
        program = Program(self.x, self.workdir, self.device,
                          com1=com1 or self.missing_port("COM1"),
                          com2=com2 or self.device, **options)
        self.addCleanup(program.stop)
        return program

    def missing_port(self, name):
        return os.path.join(self.workdir, "no-such-port", name)

    # Every text that a box without a title of its own can show; a box must show exactly one.
    PORT_BOX_TEXTS = ("COM1 not available", "COM2 not available", "COM Interface Error")

    def assert_box_shows(self, box, *lines):
        """Each of `lines` is drawn somewhere in the box, as the platform's boxes draw text. A
        box is shown a moment before it is painted on a busy machine: that is awaited."""
        glyphs = {line: text_ink(self.x.display, line) for line in lines}

        def shown():
            ink = ink_in(self.x.screenshot(), *box[2:6])
            return {line: shows_text(ink, glyphs[line]) for line in lines}
        try:
            wait_until(lambda: all(shown().values()), f"box {box[1]!r} to show {lines}")
        except AssertionError:
            pass  # the assertions below say which line is missing
        for line, found in shown().items():
            self.assertTrue(found, f"box {box[1]!r} does not show {line!r}")

    def wait_until_active(self, window):
        """Waits until the window manager has given `window` the focus: its title is then
        drawn as the active one."""
        def active():
            value = self.x.root_property("_NET_ACTIVE_WINDOW")
            return value is not None and int(value[0], 16) == int(window)
        wait_until(active, f"window {window} to be active")

    def title_bar(self, window):
        """The window's frame and the height of its title bar (the top of the frame)."""
        extents = self.x.window_property(window, "_NET_FRAME_EXTENTS")
        if not extents:
            raise AssertionError(f"window {window} has no frame")
        return self.x.frame(window), int(extents[2])

    def drawn_title(self, title):
        """The ink of `title` as the window manager draws it in full: on a window of its own,
        wide enough for any title, cropped to the ink (as text_ink gives a text's)."""
        helper = subprocess.Popen([need("VALOMER_E2E_TEXT_INK"), "--window", title],
                                  env={**os.environ, "DISPLAY": self.x.display,
                                       "QT_QPA_PLATFORM": "xcb"},
                                  stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
        try:
            window = wait_until(lambda: self.x.xdotool("search", "--onlyvisible", "--pid",
                                                       str(helper.pid), check=False).split(),
                                "the title's own window")[0]
            self.wait_until_active(window)
            frame, height = self.title_bar(window)
            # The frame may be shown a moment before its title is drawn: the ink is taken once
            # two screenshots agree on it.
            last = [None]

            def settled():
                ink = title_ink(self.x.screenshot(), frame, height, inset=80)
                steady = bool(ink) and ink == last[0]
                last[0] = ink
                return ink if steady else None
            ink = wait_until(settled, f"the title {title!r} drawn on its own window", interval=0.2)
        finally:
            stop_process(helper)
        if not ink:
            raise AssertionError(f"no title drawn for {title!r}")
        left = min(x for x, _ in ink)
        top = min(y for _, y in ink)
        return {(x - left, y - top) for x, y in ink}

    def assert_title_whole(self, window, glyphs, title):
        """The window's title bar shows exactly the ink of its whole title (`glyphs`, from
        drawn_title): a title cut short ("Oscilosko… ključen !") does not."""
        self.wait_until_active(window)
        frame, height = self.title_bar(window)

        def whole():
            return shows_text(title_ink(self.x.screenshot(), frame, height), glyphs)
        try:
            wait_until(whole, f"the title bar to show {title!r}")
        except AssertionError:
            pass  # the assertion below says so
        self.assertTrue(whole(), f"the title bar does not show {title!r} whole")

    def assert_box_says(self, box, text):
        if not hasattr(self, "_glyphs"):
            self._glyphs = {t: text_ink(self.x.display, t) for t in self.PORT_BOX_TEXTS}
        def shown():
            ink = ink_in(self.x.screenshot(), *box[2:6])
            return [t for t in self.PORT_BOX_TEXTS if shows_text(ink, self._glyphs[t])]
        try:
            wait_until(lambda: shown() == [text], f"box {box[1]!r} to show {text!r}")
        except AssertionError:
            pass  # the assertion below says what it shows instead
        found = shown()
        self.assertEqual(found, [text], f"box {box[1]!r} shows {found}, expected {text!r}")


def is_title_ink(rgb):
    """The letters of an active title as Debian's openbox theme draws them: white on blue."""
    return min(rgb) >= 200


def title_ink(image, frame, title_bar, inset=0):
    """The light pixels of a frame's title bar, from the frame's top left corner. `inset`
    leaves out that many pixels at both ends, where the window icon and the buttons stand."""
    left, top, width, _ = frame
    return {(x - left, y - top) for y in range(top, top + title_bar)
            for x in range(left + inset, left + width - inset) if is_title_ink(image.pixel(x, y))}


def text_ink(display, text):
    """The ink of `text` as the program's message boxes draw it: a set of (x, y) of dark pixels,
    from the top left of the ink. Rendered by the Qt helper on the same X server."""
    result = run_bounded([need("VALOMER_E2E_TEXT_INK"), text], f"text_ink to render {text!r}",
                         env={**os.environ, "DISPLAY": display, "QT_QPA_PLATFORM": "xcb"})
    if result.returncode != 0:
        raise AssertionError(f"text_ink failed on {text!r}: {result.stderr.decode(errors='replace')}")
    output = result.stdout.decode().split("\n")
    return {(x, y) for y, row in enumerate(output) for x, mark in enumerate(row) if mark == "#"}


def ink_in(image, left, top, width, height):
    return {(x - left, y - top) for y in range(top, top + height) for x in range(left, left + width)
            if is_dark(image.pixel(x, y))}


def shows_text(ink, glyphs):
    """Whether the dark pixels `ink` show `glyphs` (as text_ink gives them) somewhere: placed at
    the glyphs' first ink pixel, the text's rectangle holds exactly the glyphs' ink. The helper
    draws with the program's fonts on the same server, so the pixels agree exactly; a caron
    that is missing is two pixels."""
    if not glyphs:
        return False
    anchor = min(glyphs, key=lambda p: (p[1], p[0]))
    width = max(x for x, _ in glyphs) + 1
    height = max(y for _, y in glyphs) + 1
    for x, y in ink:
        dx, dy = x - anchor[0], y - anchor[1]
        if all((gx + dx, gy + dy) in ink for gx, gy in glyphs):
            inside = {(px - dx, py - dy) for px, py in ink
                      if 0 <= px - dx < width and 0 <= py - dy < height}
            if inside == glyphs:
                return True
    return False


@contextlib.contextmanager
def held_port(path):
    """Holds the device file as another serial program would: an exclusive flock."""
    import fcntl
    descriptor = os.open(path, os.O_RDWR)
    try:
        fcntl.flock(descriptor, fcntl.LOCK_EX | fcntl.LOCK_NB)
        yield
    finally:
        os.close(descriptor)


def monotonic_ns():
    return time.monotonic_ns()


def send_signal(program, number=signal.SIGTERM):
    program.process.send_signal(number)
