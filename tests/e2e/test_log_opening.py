"""A log killed mid-run read back in the window, as its user does it: valomer-record logging at
10 ms on the simulated module, killed with SIGKILL; then "Odpri meritev (CSV) …", the file's name
typed and Enter. The file as the kill left it opens with every whole line, the title naming its
samples; the same file cut inside its last line (a power cut between two writes) opens too, and
a box and the title say that the cut line was kept out. Under openbox, which gives the dialog
the keyboard."""

import os
import signal
import subprocess
import unittest
from unittest import mock

from e2e_support import (POWER_SWITCH, WAIT_SECONDS, ProgramTestCase, assert_port_variables_safe, need,
                         wait_until)


def whole_samples(text):
    """The sample lines the text holds whole (ended by a newline)."""
    return sum(1 for line in text.split("\n")[:-1] if line[:1].isdigit())


class LogOpeningTest(ProgramTestCase):
    WINDOW_MANAGER = "openbox"

    def killed_log(self, target):
        """A log at 10 ms of the simulated module, killed once 150 samples are in its file."""
        environment = dict(os.environ)
        environment.update({"VALOMER_COM1": self.missing_port("COM1"), "VALOMER_COM2": "sim:wave=sine,freq=0.5"})
        assert_port_variables_safe(environment)
        process = subprocess.Popen([need("VALOMER_E2E_RECORDER"), "--interval", "10ms", "--output", target],
                                   env=environment, cwd=self.workdir, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: process.poll() is None and process.kill())

        def flushed():
            with open(target, encoding="utf-8") as f:
                return whole_samples(f.read()) >= 150
        wait_until(lambda: os.path.exists(target) and flushed(), "150 samples of the log flushed to its file")
        process.send_signal(signal.SIGKILL)
        process.wait(timeout=WAIT_SECONDS)
        with open(target, "rb") as f:
            return f.read()

    def open_file(self, program, downs, path):
        """The menu's keys skip the entries that are off: before the first record all but
        "Odpri meritev (CSV) …" and what follows; with a log shown the picture's are on."""
        program.x.move_pointer(*program.plot_point(300, 120))
        program.x.xdotool("click", "3")
        wait_until(lambda: len(program.x.visible_windows(program.process.pid)) > 1, "the menu")
        program.x.xdotool("key", *(["Down"] * downs), "Return")
        dialog = program.wait_for_box("Odpri meritev")
        program.x.xdotool("windowfocus", "--sync", dialog[0], check=False)
        program.x.xdotool("key", "ctrl+a")
        program.x.xdotool("type", "--delay", "20", path)
        program.x.xdotool("key", "Return")

    def test_a_killed_log_and_one_cut_mid_line_read_back(self):
        killed = os.path.join(self.workdir, "killed.csv")
        data = self.killed_log(killed)
        self.assertNotIn(b"# late samples", data, "a kill leaves no last line")
        # A power cut between two writes: the file ends inside a sample's line.
        cut = os.path.join(self.workdir, "cut.csv")
        whole = data[:data.rindex(b"\n") + 1]
        with open(cut, "wb") as f:
            f.write(whole + b"1500.0,1")
        samples = whole_samples(whole.decode())

        with mock.patch.dict(os.environ, {"HOME": self.workdir,
                                          "XDG_CONFIG_HOME": os.path.join(self.workdir, "config")}):
            program = self.start()
        program.wait_for_window()
        program.click(POWER_SWITCH)
        program.wait_for_lamp("green")

        self.open_file(program, 1, killed)
        if data.endswith(b"\n"):
            wait_until(lambda: "killed.csv" in program.title() and "brez zadnje vrstice" in program.title(),
                       "the title to name the log and its missing last line", seen=program.title)
        else:  # the kill came between a line's two writes
            program.dismiss(program.wait_for_box("Odpri meritev"))
            wait_until(lambda: "odrezana" in program.title(), "the title to say the cut", seen=program.title)
        self.assertIn(f"{samples} vzorcev po 10 ms", program.title())

        self.open_file(program, 3, cut)
        # The box's words are the window test's business; here, that it comes and goes.
        program.dismiss(program.wait_for_box("Odpri meritev"))
        wait_until(lambda: "cut.csv" in program.title(), "the title to name the cut log", seen=program.title)
        self.assertIn(f"{samples} vzorcev po 10 ms, zadnja vrstica odrezana in izpuščena", program.title())


if __name__ == "__main__":
    unittest.main()
