"""How the program ends when it is not the operator who ends it: a termination signal in the
middle of a long capture, the X server going away, and a termination signal that the parent set
to be ignored (nohup, a background job of a shell without job control); and how it does not end:
at a file-size limit met while saving."""

import contextlib
import os
import resource
import signal
import unittest

from e2e_support import (POWER_SWITCH, START_BUTTON, TIME_BASE_BUTTONS, LineLog, ProgramTestCase,
                         WAIT_SECONDS, monotonic_ns, send_signal, split_cycles, unloading,
                         wait_until)

# A slow port: 0.3 ms per line call, as on some USB adapters. A conversion is 26 line calls, so
# the 11001 conversions of the start-up time base take about 86 s: far longer than any wait
# below, so a program that finished the record before ending would fail the test.
SLOW_PORT = "sim:wave=dc,offset=77,latency_us=300"
LONGEST_RECORD = 11000


@contextlib.contextmanager
def disposition(number, handler):
    """How `number` is handled in this process meanwhile; a program started then inherits it as
    it would from nohup or a shell (a test run in the background may itself ignore SIGINT)."""
    previous = signal.signal(number, handler)
    try:
        yield
    finally:
        signal.signal(number, previous)


class ProgramEndTest(ProgramTestCase):
    def start(self, **options):
        # One program after another in the same work folder: each reads its own line log.
        if getattr(self, "_line_log", None) and os.path.exists(self._line_log):
            os.remove(self._line_log)
        program = super().start(**options)
        self._line_log = program.log_path
        return program

    def switched_on(self, number, **options):
        with disposition(number, signal.SIG_DFL):
            program = self.start(**options)
        program.wait_for_window()
        program.click(POWER_SWITCH)
        program.wait_for_lamp("green")
        return program

    def switch_off_and_check_the_end(self, program):
        """Switches the module off: the program ends after its delay, with status 0, the break
        off and then the shutdown's steps."""
        switched_off = monotonic_ns()
        program.click(POWER_SWITCH)
        self.assertEqual(program.wait_for_exit(), 0)
        log = program.log()
        self.assertEqual(LineLog.calls(log.between(switched_off)),
                         [("brk", 0)] + unloading(log.opened_ports()[0]))

    @contextlib.contextmanager
    def one_program(self, number, signal_spec):
        """A program switched on, which `number` ends, stopped at the end whatever happened: the
        next one needs the port."""
        program = self.switched_on(number, signal_spec=signal_spec)
        try:
            yield program
        finally:
            program.stop()

    def test_termination_signal_ends_a_capture_at_the_next_sample(self):
        for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            with self.subTest(signal=number.name), self.one_program(number, SLOW_PORT) as program:
                started = monotonic_ns()
                program.click(START_BUTTON)
                program.wait_for_line_event("brk", 1, started, "the capture to begin")
                send_signal(program, number)
                self.assertEqual(program.wait_for_exit(), 0)

                log = program.log()
                calls = LineLog.calls(log.between(started))
                ending = [("brk", 0)] + unloading(log.opened_ports()[0])
                self.assertEqual((calls[:1], calls[-len(ending):]), ([("brk", 1)], ending),
                                 "the record ends with the supply off, then the Unload runs")
                conversions = split_cycles(calls[1:-len(ending)])
                self.assertLess(len(conversions), LONGEST_RECORD + 1, "the record was cut short")

    def test_lost_display_puts_the_lines_at_rest_and_closes_the_port(self):
        program = self.switched_on(signal.SIGTERM)
        lost = monotonic_ns()
        self.x.process.kill()
        self.x.process.wait(WAIT_SECONDS)
        # The status is the platform's: Qt's X11 backend ends the program with exit(1).
        self.assertEqual(program.wait_for_exit(), 1)
        log = program.log()
        self.assertEqual(LineLog.calls(log.between(lost)), unloading(log.opened_ports()[0]))

    def test_a_signal_the_parent_ignores_stays_ignored(self):
        for number in (signal.SIGHUP, signal.SIGINT, signal.SIGTERM):
            with self.subTest(signal=number.name):
                with disposition(number, signal.SIG_IGN):
                    program = self.start()
                try:
                    self.check_signal_ignored(program, number)
                finally:
                    program.stop()

    def check_signal_ignored(self, program, number):
        program.wait_for_window()
        send_signal(program, number)
        # Requests are handled in order: once the switch-on shows, a caught signal would have
        # ended the program.
        program.click(POWER_SWITCH)
        program.wait_for_lamp("green")
        self.assertIsNone(program.process.poll(), f"{number.name} ended the program")
        self.assertNotIn("close", [kind for _, kind, _ in program.log().events])

        self.switch_off_and_check_the_end(program)


    def test_a_file_size_limit_met_while_saving_is_a_box_not_the_end(self):
        # The program as a user starts it (its own signal handling, nothing set by the test), a
        # 10 ms/div record taken, then a file-size limit of 1 KiB laid on it as a quota would be
        # (the fake UART's line log, written by the program, must grow before that), and
        # "Shrani meritev" through the context menu and the file dialog: some 5 kB of CSV.
        folder = os.path.join(self.workdir, "saved")
        os.mkdir(folder)
        program = self.switched_on(signal.SIGXFSZ)
        program.click(TIME_BASE_BUTTONS[5])
        started = monotonic_ns()
        program.click(START_BUTTON)
        program.wait_for_line_event("brk", 0, started, "the 550-sample capture")
        _, hard = resource.getrlimit(resource.RLIMIT_FSIZE)
        resource.prlimit(program.process.pid, resource.RLIMIT_FSIZE, (1024, hard))

        self.x.xdotool("mousemove", *map(str, program.plot_point(200, 100)), "click", "3")
        self.x.xdotool("key", "Down", "Return")
        dialog = program.wait_for_box("Shrani meritev")
        self.x.xdotool("windowfocus", "--sync", dialog[0], check=False)
        self.x.xdotool("key", "ctrl+a")
        self.x.xdotool("type", os.path.join(folder, "r.csv"))
        self.x.xdotool("key", "Return")

        def box():
            if program.process.poll() is not None:
                raise AssertionError(f"the save ended the program ({program.process.returncode})")
            boxes = [b for b in program.boxes() if b[1] != "Shrani meritev"]
            return boxes[0] if boxes and not any(b[1] == "Shrani meritev" for b in program.boxes()) else None
        failure = wait_until(box, "the box that says the save failed")
        self.assert_box_shows(failure, "Datoteke ni bilo mogoče shraniti:")
        self.assertEqual(os.listdir(folder), [], "neither the file nor a temporary one is left")

        program.dismiss(failure)
        resource.prlimit(program.process.pid, resource.RLIMIT_FSIZE, (hard, hard))
        self.switch_off_and_check_the_end(program)


if __name__ == "__main__":
    unittest.main()
