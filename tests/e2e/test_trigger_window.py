"""The trigger in the shipped window under openbox, on the fake UART: "Proženje …" from the plot
area's context menu, its dialog worked from the keyboard, Start waiting for a square wave's
rising edge (at a tenth of the record on the lines and in the trace), and a time-out that says
so in a box and leaves the trace as it was."""

import os
import unittest

from e2e_support import (PLOT_HEIGHT, PLOT_WIDTH, POWER_SWITCH, START_BUTTON, TIME_BASE_BUTTONS,
                         LineLog, ProgramTestCase, is_dark, lateness_on_the_lines, monotonic_ns,
                         split_cycles, take_on_time, wait_until)

SQUARE = "sim:wave=square,freq=2"  # 28 for 0.25 s, then 228
SAMPLES = 550                      # at 10 ms/div: 109.8 ms from the first to the last on time
# The longest a record may span and still show the square's one edge: its tenth before the
# rising edge and the rest after it all within the 250 ms half-periods around that edge, with
# room for the clocks' reading.
LONGEST_SPAN_MS = 200


class TriggerWindowTest(ProgramTestCase):
    WINDOW_MANAGER = "openbox"

    def set_trigger(self, program, *keys):
        """Opens the dialog from the plot area's context menu (above its last entry), presses `keys`
        in it and accepts it with Return."""
        self.x.xdotool("mousemove", *map(str, program.plot_point(200, 100)), "click", "3")
        self.x.xdotool("key", "Up", "Up", "Return")
        dialog = program.wait_for_box("Proženje")
        self.x.xdotool("windowfocus", "--sync", dialog[0], check=False)
        for key in keys:
            if key.startswith("type:"):
                self.x.xdotool("type", key[5:])
            else:
                self.x.xdotool("key", key)
        self.x.xdotool("key", "Return")
        wait_until(lambda: all(b[0] != dialog[0] for b in program.boxes()), "the dialog to close")

    def capture(self, program):
        started = monotonic_ns()
        program.click(START_BUTTON)
        program.wait_for_line_event("brk", 0, started, "the capture")
        return started

    def plot(self, program):
        shot = self.x.screenshot()
        return [[is_dark(program.plot_pixel(shot, x, y)) for y in range(PLOT_HEIGHT)]
                for x in range(PLOT_WIDTH)]

    def triggered_record(self):
        """A program with the trigger on the rising edge at 128, and its first record: checks
        where the edge stands on the lines; gives (the program, the trace) for a record whose
        conversions kept close enough to their slots for the square to stay as it was on each
        side of its edge, or the program stopped and why the record was too late for that."""
        # Each try a program of its own, whose plot is empty until its record is drawn.
        if os.path.exists(os.path.join(self.workdir, "lines.log")):
            os.remove(os.path.join(self.workdir, "lines.log"))
        program = self.start(signal_spec=SQUARE)
        program.wait_for_window()
        program.click(POWER_SWITCH)
        program.wait_for_lamp("green")
        program.click(TIME_BASE_BUTTONS[5])

        # The edge combo has the focus: one down is the rising edge; level 128 as offered.
        self.set_trigger(program, "Down")
        started = self.capture(program)
        log = program.log()
        calls = [c for c in LineLog.calls(log.between(started))
                 if c[0] in ("rts", "dtr", "dsr", "brk")]
        begin = calls.index(("brk", 1))
        end = calls.index(("brk", 0), begin)
        cycles = split_cycles(calls[begin + 1:end])
        self.assertGreater(len(cycles), SAMPLES + 1, "the wait took conversions")
        record = cycles[-SAMPLES:]
        # The edge that ended the wait is sample SAMPLES / 10 + 1 however late the record ran.
        edge = next(i for i in range(1, SAMPLES) if record[i - 1] < 128 <= record[i])
        self.assertLessEqual(abs(edge - SAMPLES // 10), 1)
        self.assertEqual(program.boxes(), [])

        # In the trace the step is the one column dark over most of the plot's height.
        wait_until(lambda: any(sum(column) > PLOT_HEIGHT // 2 for column in self.plot(program)),
                   "the trace")
        trace = self.plot(program)
        # The square moves on under a record that the machine held up long enough (the trace
        # then rightly shows its next edge too, [56, 128]); a record a few slots late shows
        # the same one step as one on time. A program whose conversions do not fit their slots
        # is no machine's fault: its record is judged as it is.
        timing = lateness_on_the_lines(log, started, SAMPLES)
        if timing.span_ms >= LONGEST_SPAN_MS and timing.conversions_fit():
            program.stop()
            return None, str(timing)
        return (program, trace), None

    def test_start_waits_for_the_edge_and_a_time_out_keeps_the_trace(self):
        program, before = take_on_time(self, self.triggered_record)
        steps = [x for x, column in enumerate(before) if sum(column) > PLOT_HEIGHT // 2]
        self.assertEqual(len(steps), 1, steps)
        self.assertLessEqual(abs(steps[0] - SAMPLES // 10), 2, steps)

        # Level 254, which the square (up to 228) never reaches; a wait of a second, told
        # in the box as the dialog shows it, with its decimal comma.
        self.set_trigger(program, "Tab", "ctrl+a", "type:254", "Tab", "ctrl+a", "type:1")
        self.capture(program)
        box = program.wait_for_box("Proženje")
        self.assert_box_shows(box, "V 1,0 s signal ni prečkal ravni 254 na naraščajočem robu.")
        program.dismiss(box)
        self.assertEqual(self.plot(program), before, "the trace is the last record's")


if __name__ == "__main__":
    unittest.main()
