"""A record kept from the window as its user keeps it: Start on a port too slow for the 0.2 ms
slots, the plot's context menu, "Shrani meritev (CSV) …", the file dialog, a name typed and
Enter. The window's title says how many samples started late, as the error stream does (the
title in Slovene, the figures alone, whole in the title bar of the 568-pixel window); the
file has a decimal point in every number whatever locale the program runs in (CTest runs this
once more under sl_SI.UTF-8), and gives each sample its slot and the time it was taken. Under openbox, which
gives the dialog the keyboard."""

import os
import re
import unittest
from unittest import mock

from e2e_support import (POWER_SWITCH, START_BUTTON, TIME_BASE_BUTTONS, ProgramTestCase,
                         monotonic_ns, wait_until)

# 26 line calls of 100 us: a conversion takes 2.6 ms, thirteen slots.
SLOW = "sim:wave=sine,freq=5,latency_us=100"
LATE_LINE = re.compile(r"^valomer: capture: ((\d+) of 550 samples started late, worst (\d+\.\d) ms; .+)$", re.M)
CSV_HEAD = [r"# Valomer \S+ record", r"# taken: \d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ", r"# port: COM2",
            r"# time base: 10 ms/div", r"# sample spacing: 0\.2 ms", r"# samples: 550",
            r"# late samples: (\d+)", r"# worst lateness: \d+\.\d{3} ms",
            r"time_ms,value,started_ms"]


class RecordSavingTest(ProgramTestCase):
    WINDOW_MANAGER = "openbox"

    def test_a_late_record_tells_its_title_and_saves_its_real_times(self):
        # The file dialog keeps its history in the user's settings: the test's own.
        with mock.patch.dict(os.environ, {"HOME": self.workdir,
                                          "XDG_CONFIG_HOME": os.path.join(self.workdir, "config")}):
            program = self.start(signal_spec=SLOW)
        self.assertEqual(program.wait_for_window()[1], "Valomer")
        program.click(POWER_SWITCH)
        program.wait_for_lamp("green")
        program.click(TIME_BASE_BUTTONS[5])
        started = monotonic_ns()
        program.click(START_BUTTON)
        program.wait_for_line_event("brk", 0, started, "the end of the capture")

        summary, late_count, worst = wait_until(lambda: LATE_LINE.findall(program.output()),
                                                "the late-samples line")[-1]
        title = f"Valomer \u2014 {late_count}/550 vzorcev pozno, najslab\u0161e {worst.replace('.', ',')} ms"
        wait_until(lambda: program.title() == title, f"the title to read {title!r}",
                   seen=lambda: repr(program.title()))
        window = wait_until(lambda: program.main_window(), "the main window")[0]
        glyphs = self.drawn_title(title)  # on a window of its own, which took the focus
        program.x.xdotool("windowfocus", "--sync", window, check=False)
        self.assert_title_whole(window, glyphs, title)

        target = os.path.join(self.workdir, "record.csv")
        program.x.move_pointer(*program.plot_point(300, 120))
        program.x.xdotool("click", "3")
        wait_until(lambda: len(program.x.visible_windows(program.process.pid)) > 1, "the menu")
        program.x.xdotool("key", "Down", "Return")
        dialog = program.wait_for_box("Shrani meritev")
        program.x.xdotool("windowfocus", "--sync", dialog[0], check=False)
        program.x.xdotool("key", "ctrl+a")
        program.x.xdotool("type", "--delay", "20", target)
        program.x.xdotool("key", "Return")
        wait_until(lambda: os.path.exists(target), "the saved record")

        with open(target, encoding="ascii", newline="") as text:
            lines = text.read().split("\n")
        self.assertEqual(lines[-1], "", "one line end after the last sample")
        lines = lines[:-1]
        for pattern, line in zip(CSV_HEAD, lines):
            self.assertRegex(line, "^" + pattern + "$")
        late = int(re.fullmatch(CSV_HEAD[6], lines[6]).group(1))
        self.assertEqual(late, int(summary.split()[0]))
        rows = lines[len(CSV_HEAD):]
        self.assertEqual(len(rows), 550)
        for row in rows:
            self.assertRegex(row, r"^\d+\.\d,\d{1,3},\d+\.\d{3}$")
        fields = [row.split(",") for row in rows]
        # time_ms is the sample's slot, the 0.2 ms grid as the trace draws it, however late.
        self.assertEqual([slot for slot, _, _ in fields], [f"{n // 5}.{n % 5 * 2}" for n in range(550)])
        starts = [float(start) for _, _, start in fields]
        self.assertEqual(starts, sorted(starts))
        # started_ms: each sample at least a conversion after the one before, 550 of them over
        # more than a second, where the schedule would have had 109.8 ms.
        self.assertGreater(starts[-1], 549 * 2.6)
        self.assertTrue(all(int(value) <= 255 for _, value, _ in fields))


if __name__ == "__main__":
    unittest.main()
