"""The line that the program writes to its error stream after a record that could not keep its
schedule: one per such record for a port whose line calls are too slow for the 0.2 ms slots,
none for a port at the fake UART's own speed."""

import os
import re
import unittest

from e2e_support import (POWER_SWITCH, START_BUTTON, TIME_BASE_BUTTONS, ProgramTestCase,
                         lateness_on_the_lines, monotonic_ns, take_on_time, wait_until)

LATE_LINE = re.compile(r"^valomer: capture: (\d+) of 550 samples started late, worst (\d+\.\d) ms; (.+)$",
                       re.M)
SIGNAL = "sim:wave=dc,offset=77"


class LateSamplesTest(ProgramTestCase):
    def ready_at_10ms_per_div(self, signal_spec):
        program = self.start(signal_spec=signal_spec)
        program.wait_for_window()
        program.click(POWER_SWITCH)  # switched off, the pointer over Start would show the hint
        program.wait_for_lamp("green")
        program.click(TIME_BASE_BUTTONS[5])
        return program

    def capture(self, program):
        started = monotonic_ns()
        program.click(START_BUTTON)
        program.wait_for_line_event("brk", 0, started, "the end of a capture")
        return started

    def test_a_slow_port_gets_one_line_per_record(self):
        # 26 line calls of 10 us: every conversion takes longer than its slot.
        program = self.ready_at_10ms_per_div(SIGNAL + ",latency_us=10")
        for records in (1, 2):
            self.capture(program)
            lines = wait_until(lambda: (found := LATE_LINE.findall(program.output()))
                               and len(found) >= records and found, "the late-samples line")
            self.assertEqual(len(lines), records, program.output())
        late, worst, cause = lines[-1]
        self.assertGreaterEqual(int(late), 500, "nearly every sample falls further behind")
        self.assertGreaterEqual(float(worst), 10.0)
        self.assertIn("line calls", cause)

    def four_records(self):
        """A program of its own and four records on the fast port: gives its output, or why the
        machine held a record up."""
        if os.path.exists(os.path.join(self.workdir, "lines.log")):
            os.remove(os.path.join(self.workdir, "lines.log"))
        program = self.ready_at_10ms_per_div(SIGNAL)
        starts = [self.capture(program) for _ in range(4)]
        # What the lines show of each record: a record the machine held up (a stall that its
        # conversions show on the lines) has its late samples rightly, however fast the port.
        # (Conversions as fast as the port's own: a program that made them slow is not excused.)
        log = program.log()
        held = [str(timing) for timing in (lateness_on_the_lines(log, started, 550) for started in starts)
                if timing.late >= 55 and timing.conversions_fit()]
        output = program.output()
        program.stop()
        return output, ("the machine held records up: " + "; ".join(held) if held else None)

    def test_a_fast_port_gets_none(self):
        # The window takes the next click only after the run before has ended, line included:
        # after the fourth record, the lines of the first three are written if there were any.
        # A record may meet a stall of the machine's own: a virtual CPU taken away for 2 ms puts
        # the next dozen samples a slot late while the schedule catches up, and the line rightly
        # says so. A port the schedule cannot keep puts nearly every sample late.
        output = take_on_time(self, self.four_records)
        for late, _, _ in LATE_LINE.findall(output):
            self.assertLess(int(late), 55, output)


if __name__ == "__main__":
    unittest.main()
