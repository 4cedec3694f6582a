"""Which port the program takes: COM2, else COM1 (opened twice), and what it says and does when
a port is missing or held by another program."""

import errno
import os
import unittest

from e2e_support import (CHECK2_BELOW_CHECK1, POWER_SWITCH, LineLog, ProgramTestCase,
                         held_port, monotonic_ns, send_signal, strerror_as_the_window_says)


class PortTest(ProgramTestCase):
    def test_both_ports_missing_give_two_messages_then_the_window(self):
        program = self.start(com1=self.missing_port("COM1"), com2=self.missing_port("COM2"))
        for text in ("COM1 not available", "COM Interface Error"):
            box = program.wait_for_box()
            self.assertIsNone(program.main_window(), "every start-up box comes before the window")
            self.assertEqual(len(program.boxes()), 1)
            self.assert_box_says(box, text)
            program.dismiss(box)
        program.wait_for_window()
        self.assertEqual(program.boxes(), [])

    def test_a_terminal_without_modem_lines_is_no_port_and_each_refusal_says_why(self):
        # COM2 on a pseudo-terminal, COM1 on a path with a line break in it: neither opens, and
        # each port says why on one line of its own, COM1 once although it is opened twice.
        master, slave = os.openpty()
        self.addCleanup(os.close, master)
        self.addCleanup(os.close, slave)
        terminal = os.ttyname(slave)
        broken_path = self.missing_port("COM1\nlooks like a line of its own")
        program = self.start(com1=broken_path, com2=terminal)
        for text in ("COM1 not available", "COM Interface Error"):
            box = program.wait_for_box()
            self.assert_box_says(box, text)
            program.dismiss(box)
        program.wait_for_window()
        shown_path = broken_path.replace("\n", "\\n")
        said = [line for line in program.output().splitlines() if line.startswith("valomer:")]
        missing = strerror_as_the_window_says(errno.ENOENT)  # "No such file or directory"
        self.assertEqual(said, [f"valomer: {terminal}: has no modem control lines",
                                f"valomer: {shown_path}: {missing}"])

    def test_every_line_on_stderr_is_the_programs_the_toolkits_warnings_too(self):
        # No runtime folder: Qt warns about it. That line, and the two ports' refusals, start
        # with the program's name like every other line the window writes.
        program = self.start(com1=self.missing_port("COM1"), com2=self.missing_port("COM2"),
                             runtime_folder=False)
        for _ in range(2):
            program.dismiss(program.wait_for_box())
        program.wait_for_window()
        send_signal(program)
        self.assertEqual(program.wait_for_exit(), 0)
        lines = program.output().splitlines()
        self.assertTrue(any("XDG_RUNTIME_DIR" in line for line in lines), lines)
        self.assertEqual([line for line in lines if not line.startswith("valomer: ")], [])

    def test_com1_alone_is_opened_twice_without_a_message(self):
        # COM2 missing: the start-up opens COM1, and checking COM1 from code closes that handle
        # and opens COM1 anew. Were the first handle kept, its lock would refuse the second.
        program = self.start(com1=self.device, com2=self.missing_port("COM2"))
        program.wait_for_window()
        self.assertEqual(program.boxes(), [])
        terminated = monotonic_ns()
        send_signal(program)
        self.assertEqual(program.wait_for_exit(), 0)
        calls = [(kind, value) for kind, value in LineLog.calls(program.log().between(0, terminated))
                 if kind not in ("excl", "termios")]
        self.assertEqual([kind if kind in ("open", "nxcl", "close") else (kind, value)
                          for kind, value in calls],
                         ["open", ("dsr", 0), "nxcl", "close",  # the start-up's COM1
                          "open", ("dsr", 0),
                          ("rts", 0), ("dtr", 0),               # COM1's check box
                          ("dtr", 0), ("rts", 0), ("brk", 0)])  # the start-up's rest
        first_open, _, given_back, closed = (value for _, value in calls[:4])
        self.assertEqual({first_open, given_back, closed}, {first_open},
                         "the first handle is the one given back and closed")

    def test_a_port_held_by_another_program(self):
        with held_port(self.device):
            program = self.start()
            for text in ("COM1 not available", "COM Interface Error"):
                box = program.wait_for_box()
                self.assert_box_says(box, text)
                program.dismiss(box)
            program.wait_for_window()

            checked_while_held = monotonic_ns()
            program.click(CHECK2_BELOW_CHECK1)
            box = program.wait_for_box()
            self.assert_box_says(box, "COM2 not available")
            program.dismiss(box)

        released = monotonic_ns()
        program.click(CHECK2_BELOW_CHECK1)
        # Clicks are handled in order: once the lamp shows, the click on COM2 has run.
        program.click(POWER_SWITCH)
        program.wait_for_lamp("green")
        send_signal(program)
        self.assertEqual(program.wait_for_exit(), 0)

        log = program.log()

        def calls(start, end=None):
            return [(kind, value) for kind, value in LineLog.calls(log.between(start, end))
                    if kind not in ("excl", "termios")]

        def without_descriptors(found):
            return [kind if kind in ("open", "close") else (kind, value) for kind, value in found]

        with self.subTest("a held port is opened and given up untouched, at start-up and on click"):
            # Not even asked for its lines: the lock is taken first.
            self.assertEqual(without_descriptors(calls(0, checked_while_held)), ["open", "close"])
            self.assertEqual(without_descriptors(calls(checked_while_held, released)),
                             ["open", "close"])
        with self.subTest("once free, checking COM2 opens it with RTS and DTR at rest"):
            self.assertEqual(without_descriptors(calls(released))[:5],
                             ["open", ("dsr", 0), ("rts", 0), ("dtr", 0), ("brk", 1)])


if __name__ == "__main__":
    unittest.main()
