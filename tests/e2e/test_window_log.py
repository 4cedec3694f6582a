"""A log taken in the shipped window under openbox, on the simulated module, as its user takes
one: "Beleži …" from the plot's context menu, the interval typed in the dialog, "Začni beležiti"
(Enter); the trace rolls and the title counts the samples; Start ("Ustavi") ends it, and the
file reads back whole, its last line written, with as many samples as the title says. A
file-size limit (the full disk's stand-in that needs no mount: the write fails the same way)
ends a log with a box, the lines at rest and every whole line kept. A kill -9 mid-log leaves a
file that reads back."""

import glob
import os
import re
import resource
import signal
import unittest
from unittest import mock

from e2e_support import (POWER_SWITCH, START_BUTTON, ProgramTestCase, send_signal, wait_until)

SIGNAL = "sim:wave=sine,freq=0.5,amp=90,offset=128"


def read_log(path):
    """The log's sample lines (whole ones) and whether its last comment line is there."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    lines = text.split("\n")
    samples = [line for line in lines[:-1] if line[:1].isdigit()]
    return text, samples, any(line.startswith("# late samples:") for line in lines)


class WindowLogTest(ProgramTestCase):
    WINDOW_MANAGER = "openbox"

    def logging(self, interval_ms, file_limit=None):
        """The program switched on, "Beleži …" chosen and answered with `interval_ms`, the file
        the dialog proposes (in the work folder, the home folder here); gives the program and
        the log's path. With `file_limit`, the program (alone) may write no file past it."""
        soft, hard = resource.getrlimit(resource.RLIMIT_FSIZE)
        try:
            with mock.patch.dict(os.environ, {"HOME": self.workdir,
                                              "XDG_CONFIG_HOME": os.path.join(self.workdir, "config")}):
                if file_limit is not None:
                    resource.setrlimit(resource.RLIMIT_FSIZE, (file_limit, hard))
                program = self.start(com2=SIGNAL)
        finally:
            resource.setrlimit(resource.RLIMIT_FSIZE, (soft, hard))
        program.wait_for_window()
        program.click(POWER_SWITCH)
        program.wait_for_lamp("green")
        program.x.move_pointer(*program.plot_point(300, 120))
        program.x.xdotool("click", "3")
        wait_until(lambda: len(program.x.visible_windows(program.process.pid)) > 1, "the menu")
        # Before the first record the entries that keep it are off: "Odpri meritev (CSV) …",
        # then "Beleži …".
        program.x.xdotool("key", "Down", "Down", "Return")
        dialog = program.wait_for_box("Beleženje")
        program.x.xdotool("windowfocus", "--sync", dialog[0], check=False)
        # The interval's field has the focus.
        program.x.xdotool("key", "ctrl+a")
        program.x.xdotool("type", "--delay", "20", str(interval_ms))
        program.x.xdotool("key", "Return")
        wait_until(lambda: glob.glob(os.path.join(self.workdir, "valomer-log-*.csv")), "the log's file",
                   seen=program.describe_windows)
        path = glob.glob(os.path.join(self.workdir, "valomer-log-*.csv"))[0]
        self.assertRegex(os.path.basename(path), r"^valomer-log-\d{8}-\d{6}\.csv$")
        program.x.move_pointer(0, 0)
        return program, path

    def title_samples(self, program):
        found = re.search(r"(\d+) vzorcev po", program.title())
        return int(found.group(1)) if found else -1

    def test_logs_rolls_stops_and_reads_back(self):
        program, path = self.logging(10)
        wait_until(lambda: ("beleženje: " in program.title() and "valomer-log-" in program.title()
                            and self.title_samples(program) >= 300),
                   "the title to count 300 samples", seen=program.title)
        self.assertIn("po 10 ms", program.title())
        # The trace drawn, rolling: the plot's right end shows the newest sample.
        image = self.x.screenshot()
        self.assertTrue(program.dark_rows(image, [528])[528], "the newest sample drawn at the plot's right end")

        program.click(START_BUTTON)  # "Ustavi"
        wait_until(lambda: "beleženje končano" in program.title(), "the title to say the log ended",
                   seen=program.title)
        text, samples, footer = read_log(path)
        self.assertTrue(footer, "the last line written")
        self.assertTrue(text.startswith("# Valomer "), text[:80])
        self.assertIn("# interval: 10 ms\ntime_ms,value,started_ms\n", text)
        self.assertEqual(len(samples), self.title_samples(program))
        self.assertEqual(samples[3].split(",")[0], "30.0")
        self.assertIsNone(program.process.poll())
        send_signal(program, signal.SIGTERM)
        self.assertEqual(program.wait_for_exit(), 0)

    def test_sigterm_ends_the_log_with_its_last_line(self):
        program, path = self.logging(5)
        wait_until(lambda: self.title_samples(program) >= 100, "100 samples", seen=program.title)
        send_signal(program, signal.SIGTERM)
        self.assertEqual(program.wait_for_exit(), 0)
        _, samples, footer = read_log(path)
        self.assertTrue(footer, "the last line written")
        self.assertGreaterEqual(len(samples), 100)

    def test_kill_mid_log_leaves_a_readable_file(self):
        program, path = self.logging(10)
        wait_until(lambda: self.title_samples(program) >= 250, "250 samples", seen=program.title)
        program.process.send_signal(signal.SIGKILL)
        program.process.wait()
        text, samples, footer = read_log(path)
        self.assertFalse(footer)
        # Flushed at least once a second: what the title counted a second before is there.
        self.assertGreaterEqual(len(samples), 100)
        self.assertEqual([line.count(",") for line in samples], [2] * len(samples))

    def test_file_size_limit_ends_the_log_with_a_box(self):
        limit = 16 * 1024
        program, path = self.logging(1, file_limit=limit)
        box = program.wait_for_box("Beleženje")
        self.assertIn("beleženje končano", program.title())
        self.assert_box_shows(box, "Beleženje se je ustavilo, ker datoteke")
        text, samples, footer = read_log(path)
        self.assertFalse(footer)
        self.assertLessEqual(len(text.encode()), limit)
        self.assertTrue(text.endswith("\n"), "cut back to whole lines")
        self.assertGreater(len(samples), 100)
        program.dismiss(box)
        self.assertIsNone(program.process.poll())
        send_signal(program, signal.SIGTERM)
        self.assertEqual(program.wait_for_exit(), 0)


if __name__ == "__main__":
    unittest.main()
