"""One operator session from start to end, seen on the port's lines and on the screen: start-up
on COM2, switch on, a record at the start-up time base and one at 10 ms/div, switch off and the
delayed exit; and a session through every control's whole range."""

import termios
import unittest

from e2e_support import (CHECK2_BELOW_CHECK1, FRESH_PORT_CFLAG, LineLog, POWER_SWITCH,
                         PLOT_WIDTH, START_BUTTON, TIME_BASE_BUTTONS, ProgramTestCase,
                         assert_start_picture, closing, monotonic_ns, opening, split_cycles,
                         unloading, wait_until)

LEVEL = 77                     # the dc signal that the module measures
TRACE_ROW = 256 - LEVEL        # the plot row on which that level is drawn
EXIT_DELAY_NS = 2_000_000_000  # the 2 s exit delay: a precise timer, never early

# Captures in the order taken: the time-base button clicked first (None: the start-up one) and
# the record length, SampleCount.
CAPTURES = [(None, 11000), (5, 550)]

# The bars, (left, top, width, height) in client pixels, and the part of Check1 that Check2 does
# not cover.
POSITION_BAR = (168, 280, 313, 17)
ZOOM_BAR = (168, 312, 313, 17)
CHECK1 = (24 + 30, 336 + 8)


class OperatorSessionTest(ProgramTestCase):
    def test_start_switch_on_capture_switch_off(self):
        program = self.start(signal_spec=f"sim:wave=dc,offset={LEVEL}")
        program.wait_for_window()
        self.assertEqual(program.boxes(), [], "COM2 opens, so no message")

        assert_start_picture(self, program)
        switched_on = program.switch_on()

        captures = []  # (start, end, SampleCount)
        for button, samples in CAPTURES:
            started = program.take_record(button, f"the {samples}-sample capture")
            captures.append((started, monotonic_ns(), samples))

            if button is None:
                # The trace is drawn after the capture has ended on the lines, and a busy
                # machine may hold the program between the two.
                columns = (1, 49, 50, 275, PLOT_WIDTH - 1)
                flat = {x: [TRACE_ROW] for x in columns}

                def trace_rows():
                    return program.dark_rows(self.x.screenshot(), columns)
                try:
                    wait_until(lambda: trace_rows() == flat, "the trace")
                except AssertionError:
                    pass  # the assertion below says what is drawn instead
                self.assertEqual(trace_rows(), flat,
                                 f"a dc level of {LEVEL} is a flat trace on plot row {TRACE_ROW}")

        switched_off = monotonic_ns()
        program.click(POWER_SWITCH)
        self.assertEqual(program.wait_for_exit(), 0)

        log = program.log()
        opened = log.opened_ports()
        self.assertEqual(len(opened), 1, "COM2 is opened once")
        port = opened[0]

        def line_calls(start, end=None):
            return [c for c in LineLog.calls(log.between(start, end))
                    if c[0] not in ("excl", "termios")]

        with self.subTest("start-up puts DTR, RTS and TXD at rest"):
            self.assertEqual(line_calls(0, switched_on),
                             opening(port) + [("dtr", 0), ("rts", 0), ("brk", 0)])
        with self.subTest("switching on sets the break that supplies the module"):
            self.assertEqual(line_calls(switched_on, captures[0][0]), [("brk", 1)])
        for started, ended, samples in captures:
            with self.subTest("a capture: break on, SampleCount + 1 cycles, break off",
                              samples=samples):
                capture = line_calls(started, ended)
                self.assertEqual((capture[:1], capture[-1:]), ([("brk", 1)], [("brk", 0)]))
                values = split_cycles(capture[1:-1])
                self.assertEqual(len(values), samples + 1)
                self.assertEqual(set(values), {LEVEL})
                self.assertEqual(log.lines_at(ended), {"dtr": 0, "rts": 0, "brk": 0})
        with self.subTest("nothing touches the lines between captures"):
            self.assertEqual(line_calls(captures[0][1], captures[1][0]), [])
        with self.subTest("switching off, then the shutdown: TXD, RTS, DTR cleared, then close"):
            ending = log.between(switched_off)
            self.assertEqual(LineLog.calls(ending),
                             [("brk", 0)] + unloading(port))
            self.assertGreaterEqual(ending[-1][0] - ending[0][0], EXIT_DELAY_NS,
                                    "the program ends only after the exit delay")
        with self.subTest("the port is taken with CLOCAL and given back with its own settings"):
            settings = [value for _, kind, value in log.events if kind == "termios"]
            self.assertEqual(settings, [FRESH_PORT_CFLAG | termios.CLOCAL, FRESH_PORT_CFLAG])

    def test_switching_on_during_the_exit_delay_does_not_cancel_it(self):
        program = self.start()
        program.wait_for_window()
        program.click(POWER_SWITCH)
        program.wait_for_lamp("green")
        switched_off = monotonic_ns()
        program.click(POWER_SWITCH)
        program.click(POWER_SWITCH)  # on again at once, well inside the exit delay
        self.assertEqual(program.wait_for_exit(), 0)
        log = program.log()
        self.assertEqual(LineLog.calls(log.between(switched_off)),
                         [("brk", 0), ("brk", 1)] + unloading(log.opened_ports()[0]))

    def test_every_time_base_both_bars_to_their_ends_and_a_port_switch(self):
        """The whole range of the controls in one session, which the sanitizer build runs under
        AddressSanitizer: the bars at their ends reach the first and the last sample that any
        column can show."""
        program = self.start(com1=f"sim:wave=dc,offset={LEVEL}")
        program.wait_for_window()
        program.click(POWER_SWITCH)
        program.wait_for_lamp("green")
        for button in (5, 4, 3, 2, 1):
            self.capture(program, button)

        for bar in (POSITION_BAR, ZOOM_BAR):
            self.drag_thumb(program, bar, to_right=True)
            self.drag_thumb(program, bar, to_right=False)
            self.drag_thumb(program, bar, to_right=True)
        self.capture(program, 3)

        switched = monotonic_ns()
        program.click(CHECK1)  # to COM1, the simulated module inside the program
        program.click(CHECK2_BELOW_CHECK1)  # and back
        self.capture(program, 5)  # clicks are handled in order: the switches are done

        switched_off = monotonic_ns()
        program.click(POWER_SWITCH)
        self.assertEqual(program.wait_for_exit(), 0)

        log = program.log()
        opened = log.opened_ports()
        self.assertEqual(len(opened), 2, "COM2 is opened at start-up and once more after COM1")
        calls = LineLog.calls(log.between(switched))
        self.assertEqual(calls[:len(closing(opened[0]))], closing(opened[0]))
        rest = [c for c in calls[len(closing(opened[0])):] if c[0] not in ("excl", "termios")]
        self.assertEqual(rest[:4], opening(opened[1]) + [("rts", 0), ("dtr", 0)])
        self.assertEqual(LineLog.calls(log.between(switched_off)),
                         [("brk", 0)] + unloading(opened[1]))

    @staticmethod
    def capture(program, button):
        program.click(TIME_BASE_BUTTONS[button])
        started = monotonic_ns()
        program.click(START_BUTTON)
        program.wait_for_line_event("brk", 0, started, f"the capture at time base {button}")

    @staticmethod
    def drag_thumb(program, bar, to_right):
        """Takes the bar's thumb to one end and past it. The middle button puts the thumb under
        the pointer wherever it is, as on X11 desktops, and then drags it."""
        left, top, width, height = bar
        y = top + height // 2
        end = left + width + 60 if to_right else left - 60
        x0, y0 = program.client_point(left + width // 2, y)
        x1, _ = program.client_point(end, y)
        program.x.xdotool("mousemove", str(x0), str(y0), "mousedown", "2",
                          "mousemove", str((x0 + x1) // 2), str(y0),
                          "mousemove", str(x1), str(y0), "mouseup", "2")

if __name__ == "__main__":
    unittest.main()
