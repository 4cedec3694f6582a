"""A saved record opened again as its user opens it: a record at 50 ms/div saved through the
plot's context menu, a record at 10 ms/div taken over it, then "Odpri meritev (CSV) …", the file
dialog, the name typed and Enter. The plot shows the first record's picture to the pixel, and the
title names the file until the next Start. Under openbox, which gives the dialog the keyboard.
What is no file to read (a FIFO no one writes to, a link to a terminal that never sends) is
refused in the box at once, and a termination signal while that box is up ends the program with
the module's lines at rest."""

import os
import unittest
from unittest import mock

from e2e_support import (PLOT_HEIGHT, PLOT_WIDTH, POWER_SWITCH, START_BUTTON, TIME_BASE_BUTTONS,
                         LineLog, ProgramTestCase, monotonic_ns, send_signal, unloading, wait_until)


class RecordOpeningTest(ProgramTestCase):
    WINDOW_MANAGER = "openbox"

    def take(self, program, button):
        program.click(TIME_BASE_BUTTONS[button])
        started = monotonic_ns()
        program.click(START_BUTTON)
        program.wait_for_line_event("brk", 0, started, "the end of the capture")

    def plot(self, program):
        # The pointer away from the window: no read-out beside it, no hint.
        program.x.move_pointer(0, 0)
        image = program.x.screenshot()
        return [program.plot_pixel(image, x, y) for y in range(PLOT_HEIGHT) for x in range(PLOT_WIDTH)]

    def title(self, program):
        # None while the window system has the window in between (a dialog just closed).
        window = program.main_window()
        return window[1] if window else ""

    def menu_entry(self, program, downs, title, path):
        program.x.move_pointer(*program.plot_point(300, 120))
        program.x.xdotool("click", "3")
        wait_until(lambda: len(program.x.visible_windows(program.process.pid)) > 1, "the menu")
        program.x.xdotool("key", *(["Down"] * downs), "Return")
        dialog = program.wait_for_box(title)
        program.x.xdotool("windowfocus", "--sync", dialog[0], check=False)
        program.x.xdotool("key", "ctrl+a")
        program.x.xdotool("type", "--delay", "20", path)
        program.x.xdotool("key", "Return")

    def test_a_saved_record_opens_as_it_was_taken(self):
        # The file dialog keeps its history in the user's settings: the test's own.
        with mock.patch.dict(os.environ, {"HOME": self.workdir,
                                          "XDG_CONFIG_HOME": os.path.join(self.workdir, "config")}):
            program = self.start(signal_spec="sim:wave=sine,freq=7")
        program.wait_for_window()
        program.click(POWER_SWITCH)
        program.wait_for_lamp("green")
        # Each trace is drawn after its capture has ended on the lines (and an opened record's
        # after the title names the file), and a busy machine may hold the program between the
        # two: each picture is awaited. The plot is empty before the first record.
        empty = self.plot(program)
        self.take(program, 3)
        taken = wait_until(lambda: (picture := self.plot(program)) != empty and picture,
                           "the first record's trace")

        target = os.path.join(self.workdir, "record.csv")
        self.menu_entry(program, 1, "Shrani meritev", target)
        wait_until(lambda: os.path.exists(target), "the saved record")
        self.take(program, 5)
        wait_until(lambda: self.plot(program) != taken, "the second record's trace")

        self.menu_entry(program, 5, "Odpri meritev", target)
        wait_until(lambda: self.title(program).startswith("Valomer \u2014 record.csv, "),
                   "the title to name the file", seen=lambda: repr(self.title(program)))
        try:
            wait_until(lambda: self.plot(program) == taken, "the opened record's trace")
        except AssertionError:
            pass  # the assertion below says so
        self.assertEqual(self.plot(program), taken, "the picture drawn when it was taken")

        self.take(program, 3)
        wait_until(lambda: self.title(program).startswith("Valomer") and "record.csv" not in self.title(program),
                   "the next Start's title")

    def test_what_is_no_file_is_refused_at_once_and_a_signal_then_ends_the_program(self):
        fifo = os.path.join(self.workdir, "fifo.csv")
        os.mkfifo(fifo)
        terminal = os.path.join(self.workdir, "terminal.csv")
        os.symlink("/dev/ptmx", terminal)
        with mock.patch.dict(os.environ, {"HOME": self.workdir,
                                          "XDG_CONFIG_HOME": os.path.join(self.workdir, "config")}):
            program = self.start()
        program.wait_for_window()
        program.click(POWER_SWITCH)
        program.wait_for_lamp("green")
        self.take(program, 5)  # the menu's entries as in the test above
        # A window stuck in open() (the FIFO) or read() (the terminal) would never show the box.
        self.menu_entry(program, 5, "Odpri meritev", fifo)
        program.dismiss(program.wait_for_box("Odpri meritev"))
        self.menu_entry(program, 5, "Odpri meritev", terminal)
        program.wait_for_box("Odpri meritev")
        # The box still up: the end runs through the Unload, the supply off first.
        signalled = monotonic_ns()
        send_signal(program)
        self.assertEqual(program.wait_for_exit(), 0)
        log = program.log()
        self.assertEqual(LineLog.calls(log.between(signalled)), unloading(log.opened_ports()[0]))


if __name__ == "__main__":
    unittest.main()
