"""valomer.exe under Wine on Xvfb (with openbox), its COM2 a pseudo-terminal that Wine's serial
layer drives and the fake UART takes over (wine_support.py): the operator session of
test_operator_session.py (start-up, switch on, a capture at the start-up 200 ms/div and one at
10 ms/div, switch off, the exit two seconds later), seen on the screen and on the port's lines,
whose calls are those that the Linux program makes for the same session. Skipped when the
Windows build has no valomer.exe (the window needs Qt for Windows).

With VALOMER_E2E_SCREENSHOTS set to a folder, the screens are also saved there as PNG files, to
be looked at: fonts, the trace, the boxes."""

import os
import shutil
import subprocess
import tempfile
import unittest

from e2e_support import (CLIENT_HEIGHT, CLIENT_WIDTH, PLOT_WIDTH, POWER_SWITCH, WAIT_SECONDS,
                         LineLog, Program, XServer, assert_port_variables_safe,
                         assert_start_picture, closing, monotonic_ns, opening, unloading,
                         wait_until)
from test_wine_recorder import port_calls
from wine_support import (WINE, WinePrefix, comparable_line_calls, fake_uart_environment,
                          give_test_its_port, need_windows_program, wine_line_calls)

LEVEL = 77                     # the dc signal that the module measures
TRACE_ROW = 256 - LEVEL        # the plot row on which that level is drawn
EXIT_DELAY_NS = 1_800_000_000  # the 2 s exit delay, less what a coarse timer may fire early
# Captures in the order taken: the time-base button clicked first (None: the start-up one, 200
# ms/div) and the record length, SampleCount.
CAPTURES = [(None, 11000), (5, 550)]


def setUpModule():
    need_windows_program("valomer.exe")
    missing = [tool for tool in ("Xvfb", "openbox", "xdotool", "import", "xwininfo", "xprop")
               if shutil.which(tool) is None]
    if missing:
        raise unittest.SkipTest(f"not installed: {', '.join(missing)}")


def linux_session_calls(samples_per_capture):
    """The line calls of this session as the Linux program makes them (the expectations of
    test_operator_session.py), without what only the Linux port does: its check for modem lines
    at the open (one status read), and the settings and exclusive mode given back at the
    close."""
    cycle = [("rts", 1), ("rts", 0)]
    for bit in format(LEVEL, "08b"):
        cycle += [("dsr", int(bit)), ("dtr", 1), ("dtr", 0)]
    calls = opening(0)[:1] + [("dtr", 0), ("rts", 0), ("brk", 0)] + [("brk", 1)]
    for samples in samples_per_capture:
        calls += [("brk", 1)] + cycle * (samples + 1) + [("brk", 0)]
    given_back = [c for c in closing(0) if c[0] not in ("termios", "nxcl")]
    calls += [("brk", 0)] + unloading(0)[:3] + given_back
    return comparable_line_calls(calls)


class WineProgram(Program):
    """valomer.exe started by Wine on the test's X server, COM2 on the test's pseudo-terminal."""

    def __init__(self, x, workdir, prefix, terminal, signal_spec):
        self.x = x
        self.log_path = os.path.join(workdir, "lines.log")
        environment = prefix.environment()
        environment.update(fake_uart_environment(terminal, signal_spec, self.log_path))
        environment["DISPLAY"] = x.display
        assert_port_variables_safe(environment)
        prefix.assert_no_device(allowed=terminal.path)
        program = need_windows_program("valomer.exe")
        self._output = open(os.path.join(workdir, "program.log"), "wb")
        self.process = subprocess.Popen([WINE, program], env=environment,
                                        cwd=os.path.dirname(program), stdin=subprocess.DEVNULL,
                                        stdout=self._output, stderr=subprocess.STDOUT)
        self.window = None
        self._log_read = None  # as Program keeps it: the line log read so far

    def windows(self):
        """The shown windows of the program's process, or of a process that Wine started for it
        (Wine may run a program in a child of the loader that the test started)."""
        windows = []
        for pid in [self.process.pid] + descendants(self.process.pid):
            windows += self.x.visible_windows(pid)
        return windows


def descendants(pid):
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as stat:
                    parent = int(stat.read().rsplit(")", 1)[1].split()[1])
            except (OSError, ValueError, IndexError):
                continue
            children.setdefault(parent, []).append(int(entry))
    found, todo = [], [pid]
    while todo:
        for child in children.get(todo.pop(), []):
            found.append(child)
            todo.append(child)
    return found


class WineWindowTest(unittest.TestCase):
    """One X server (with openbox) and one Wine server for the class: Wine's desktop process
    stays on the display where it started."""

    @classmethod
    def setUpClass(cls):
        cls.classdir = tempfile.mkdtemp(prefix="valomer-e2e-wine-window-")
        cls.x = XServer(cls.classdir, "openbox")
        try:
            cls.prefix = WinePrefix(display=cls.x.display)  # Wine's own processes use it too
        except BaseException:
            cls.x.stop()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.prefix.stop()
        cls.x.stop()
        shutil.rmtree(cls.classdir, True)

    def setUp(self):
        give_test_its_port(self, self.prefix)

    def start(self):
        program = WineProgram(self.x, self.workdir, self.prefix, self.terminal,
                              f"sim:wave=dc,offset={LEVEL}")
        self.addCleanup(program.stop)
        return program

    def keep_screen(self, name):
        folder = os.environ.get("VALOMER_E2E_SCREENSHOTS")
        if folder:
            os.makedirs(folder, exist_ok=True)
            self.x.run("import", "-window", "root", os.path.join(folder, f"wine-{name}.png"))

    def test_start_switch_on_capture_switch_off(self):
        program = self.start()
        window = program.wait_for_window()
        self.assertEqual((window[4], window[5] > CLIENT_HEIGHT), (CLIENT_WIDTH, True),
                         "the window's client area is 568 pixels wide, with its menu bar")
        self.assertEqual(program.boxes(), [], "COM2 opens, so no message")
        self.keep_screen("1-start")

        assert_start_picture(self, program)
        switched_on = program.switch_on()

        for button, samples in CAPTURES:
            program.take_record(button, f"the {samples}-sample capture")
            # The trace is drawn after the capture has ended on the lines.
            columns = (1, 49, 50, 275, PLOT_WIDTH - 1)
            flat = {x: [TRACE_ROW] for x in columns}

            def trace_rows():
                return program.dark_rows(self.x.screenshot(), columns)
            try:
                wait_until(lambda: trace_rows() == flat, "the trace")
            except AssertionError:
                pass  # the assertion below says what is drawn instead
            self.keep_screen(f"2-capture-{samples}")
            self.assertEqual(trace_rows(), flat,
                             f"a dc level of {LEVEL} is a flat trace on plot row {TRACE_ROW}")

        switched_off = monotonic_ns()
        program.click(POWER_SWITCH)
        self.assertEqual(program.wait_for_exit(WAIT_SECONDS + 10), 0)

        log = program.log()
        calls = wine_line_calls(port_calls(program.log_path))
        with self.subTest("call by call as the Linux program's"):
            self.assertEqual(comparable_line_calls(calls),
                             linux_session_calls([samples for _, samples in CAPTURES]))
        with self.subTest("nothing before the switch-on but the start-up's rest"):
            self.assertEqual(len(wine_line_calls(
                [c for c in LineLog.calls(log.between(0, switched_on))
                 if c[0] not in ("excl", "nxcl", "termios")])), 4)
        with self.subTest("the program ends only after the exit delay"):
            ending = log.between(switched_off)
            self.assertGreaterEqual(ending[-1][0] - ending[0][0], EXIT_DELAY_NS)


if __name__ == "__main__":
    unittest.main()
