"""A run of records in the shipped window under openbox, on the fake UART: "Ponavljaj meritve"
checked from the plot area's context menu, Start taking record after record (each a whole
capture on the lines, the trace drawn), the window answering meanwhile, and the ways a run ends:
Start again, the power switch, SIGTERM. Each leaves the lines at rest; the program's ends give
the port back."""

import signal
import time
import unittest

from e2e_support import (POWER_SWITCH, START_BUTTON, TIME_BASE_BUTTONS, LineLog, ProgramTestCase,
                         monotonic_ns, send_signal, split_cycles, unloading, wait_until)

LEVEL = 77
TRACE_ROW = 256 - LEVEL
SAMPLES = 550  # at 10 ms/div


class RepeatRunTest(ProgramTestCase):
    WINDOW_MANAGER = "openbox"

    def running(self):
        """A program switched on at 10 ms/div with "Ponavljaj meritve" checked and Start
        clicked; gives it and when Start was clicked."""
        program = self.start(signal_spec=f"sim:wave=dc,offset={LEVEL}")
        program.wait_for_window()
        program.switch_on()
        program.click(TIME_BASE_BUTTONS[5])
        # The menu's last entry, once the menu is there to take the keys: it opens below and
        # right of the pointer, over the plot's background.
        def under_menu():
            return program.plot_pixel(self.x.screenshot(), 230, 110)
        background = under_menu()
        self.x.xdotool("mousemove", *map(str, program.plot_point(200, 100)), "click", "3")
        wait_until(lambda: under_menu() != background, "the plot's context menu")
        self.x.xdotool("key", "Up", "Return")
        wait_until(lambda: under_menu() == background, "the context menu to close")
        started = monotonic_ns()
        program.click(START_BUTTON)
        # Off the window: the pointer's read-out over the plot would cover the trace.
        self.x.move_pointer(0, 0)
        return program, started

    def records(self, program, since):
        return LineLog.calls(program.log().between(since)).count(("brk", 0))

    def wait_for_records(self, program, since, count, what):
        wait_until(lambda: self.records(program, since) >= count, what)

    def test_records_until_start_again(self):
        program, started = self.running()
        self.wait_for_records(program, started, 3, "three records of the run")
        self.assertIsNone(program.process.poll())

        # The trace of the last whole record: the dc level, flat.
        columns = (1, 275, 500)
        def trace_rows():
            return program.dark_rows(self.x.screenshot(), columns)
        wait_until(lambda: trace_rows() == {x: [TRACE_ROW] for x in columns}, "the run's trace drawn",
                   seen=lambda: f"dark rows {trace_rows()}")

        # The window answers during the run: a time-base button's read-out follows at once.
        program.click(TIME_BASE_BUTTONS[4])
        stopped = monotonic_ns()
        program.click(START_BUTTON)  # "Ustavi"
        # The record in hand ends; then nothing more on the lines (the next record would
        # follow within a millisecond).
        program.wait_for_line_event("brk", 0, stopped, "the record in hand to end")
        time.sleep(0.5)
        ended = max(e[0] for e in program.log().between(stopped) if e[1:] == ("brk", 0))
        after = [c for c in LineLog.calls(program.log().between(ended + 1)) if c[0] in ("rts", "dtr", "brk")]
        self.assertEqual(after, [], "no conversion after the run ended")

        calls = [c for c in LineLog.calls(program.log().between(started, stopped))
                 if c[0] in ("rts", "dtr", "dsr", "brk")]
        # Each whole record: break on, the thrown-away conversion and its samples, break off.
        begins = [i for i, c in enumerate(calls) if c == ("brk", 1)]
        ends = [i for i, c in enumerate(calls) if c == ("brk", 0)]
        self.assertGreaterEqual(len(ends), 3)
        lengths = {len(split_cycles(calls[b + 1:e])) for b, e in zip(begins, ends)}
        self.assertTrue(lengths <= {SAMPLES + 1, 2 * SAMPLES + 1}, lengths)

        send_signal(program, signal.SIGTERM)
        self.assertEqual(program.wait_for_exit(), 0)

    def test_power_switch_ends_the_run_then_the_program(self):
        program, started = self.running()
        self.wait_for_records(program, started, 2, "two records of the run")
        program.click(POWER_SWITCH)
        self.assertEqual(program.wait_for_exit(), 0)
        log = program.log()
        calls = LineLog.calls(log.between(started))
        ending = unloading(log.opened_ports()[0])
        self.assertEqual(calls[-len(ending):], ending, "the Unload gives the port back")
        # The record in hand ends (break off after its last conversion), the switch's break
        # off, then the Unload's three lines.
        tail = [c for c in calls if c[0] in ("rts", "dtr", "brk")]
        self.assertEqual(tail[-6:], [("dtr", 0)] + [("brk", 0)] * 3 + [("rts", 0), ("dtr", 0)])

    def test_sigterm_ends_the_run_and_the_program(self):
        program, started = self.running()
        self.wait_for_records(program, started, 2, "two records of the run")
        send_signal(program, signal.SIGTERM)
        self.assertEqual(program.wait_for_exit(), 0)
        log = program.log()
        calls = LineLog.calls(log.between(started))
        ending = [("brk", 0)] + unloading(log.opened_ports()[0])
        lines = [c for c in calls if c[0] not in ("dsr",)]
        self.assertEqual(lines[-len(ending):], ending,
                         "the record in hand ends with the supply off, then the Unload runs")


if __name__ == "__main__":
    unittest.main()
