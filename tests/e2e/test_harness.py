"""The harness's own guards, which the other files rely on to fail in time and to judge a record:
a wait that outlasts the file's deadline fails there, naming what it waited for, before CTest
would end it without a word; a screenshot cut short is refused rather than scanned forever; a
line log read in the middle of the fake's write gives its whole lines; and the line log tells a
record held up by the machine from one on time and from a slow port. No X server, no program:
each case runs in a Python of its own where it could hang."""

import os
import subprocess
import sys
import tempfile
import unittest

from e2e_support import CYCLE, SLOT_NS, Image, LineLog, Program, lateness_on_the_lines

HERE = os.path.dirname(os.path.abspath(__file__))


def python(code, timeout, **environment):
    """Runs `code` with the harness importable; gives (status, stderr), or None when it was
    still running after `timeout` seconds."""
    try:
        result = subprocess.run([sys.executable, "-c", code], cwd=HERE, capture_output=True,
                                timeout=timeout,
                                env={**os.environ, "PYTHONPATH": HERE, **environment})
    except subprocess.TimeoutExpired:
        return None
    return result.returncode, result.stderr.decode(errors="replace")


class DeadlineTest(unittest.TestCase):
    def test_a_wait_past_the_files_deadline_fails_naming_it(self):
        # The file's time (VALOMER_E2E_TIMEOUT) 17 s, so the deadline comes 2 s in, long before
        # the wait's own 60 s: the test fails then, and says what it waited for.
        code = ("import unittest, e2e_support\n"
                "class T(unittest.TestCase):\n"
                "    def test(self):\n"
                "        e2e_support.wait_until(lambda: False, 'the box that never comes', timeout=60)\n"
                "unittest.main()\n")
        outcome = python(code, timeout=30, VALOMER_E2E_TIMEOUT="17")
        self.assertIsNotNone(outcome, "the wait ran on past the file's deadline")
        status, stderr = outcome
        self.assertNotEqual(status, 0)
        self.assertIn("e2e: the test file's time ran out while waiting for the box that never comes",
                      stderr)
        self.assertIn("FAIL: test", stderr)

    def test_a_wait_that_expires_names_what_it_saw(self):
        code = ("import e2e_support\n"
                "e2e_support.wait_until(lambda: False, 'a green lamp', timeout=0.2,\n"
                "                       seen=lambda: 'a red lamp')\n")
        outcome = python(code, timeout=30)
        self.assertIsNotNone(outcome)
        self.assertIn("AssertionError: gave up after 0.2 s waiting for a green lamp; saw: a red lamp",
                      outcome[1])


class ScreenshotTest(unittest.TestCase):
    def test_a_picture_cut_short_is_refused(self):
        whole = b"P6\n2 1\n255\n" + bytes(6)
        self.assertEqual(Image.from_ppm(whole).pixel(1, 0), (0, 0, 0))
        for data in (b"", b"P6\n", b"P6\n2 1\n", b"P6\n2 1\n255\n" + bytes(5), b"GIF89a"):
            with self.subTest(data=data):
                outcome = python(f"import e2e_support\ne2e_support.Image.from_ppm({data!r})\n",
                                 timeout=20)
                self.assertIsNotNone(outcome, "reading the picture never ended")
                self.assertIn("AssertionError: the ", outcome[1])


def capture_log(starts_ns, conversion_ns):
    """A line log of one capture: the break on, a conversion cycle (reading 0) at each of
    `starts_ns`, each `conversion_ns` long, the break off."""
    events = [(starts_ns[0] - 1000, "brk", 1)]
    for start in starts_ns:
        step = conversion_ns // (len(CYCLE) - 1)
        events += [(start + i * step, kind, 0 if value is None else value)
                   for i, (kind, value) in enumerate(CYCLE)]
    events.append((starts_ns[-1] + conversion_ns + 1000, "brk", 0))
    log = LineLog(os.devnull)
    log.events = events
    return log


class LineLogTest(unittest.TestCase):
    def test_a_log_caught_in_the_middle_of_a_write_gives_its_whole_lines(self):
        # The fake appends a capture's events in one write, which the test may read half done.
        with tempfile.TemporaryDirectory(prefix="valomer-e2e-harness-") as folder:
            path = os.path.join(folder, "lines.log")
            whole = "1000 open 3\n1001 brk 1\n1002 termios 1cb2\n"
            for cut in ("", "1003", "1003 dt", "1003 dtr", "1003 dtr "):
                with self.subTest(cut=cut):
                    with open(path, "w") as log:
                        log.write(whole + cut)
                    self.assertEqual(LineLog(path).events,
                                     [(1000, "open", 3), (1001, "brk", 1), (1002, "termios", 0x1cb2)])

    def test_a_program_reading_on_from_where_it_stopped_sees_the_whole_log(self):
        # Program.log() reads only what was appended since its last call; a log removed and
        # written anew (the next program in the same folder) is read from its start.
        with tempfile.TemporaryDirectory(prefix="valomer-e2e-harness-") as folder:
            program = Program.__new__(Program)
            program.log_path, program._log_read = os.path.join(folder, "lines.log"), None
            steps = [("1000 open 3\n10", None), ("01 brk 1\n1002 dtr 1\n", None),
                     ("", None), ("1003 rts 0\n", None), ("2000 open 4\n", "anew")]
            for number, (text, how) in enumerate(steps):
                with self.subTest(step=number):
                    if how == "anew":
                        os.remove(program.log_path)
                    with open(program.log_path, "a") as log:
                        log.write(text)
                    self.assertEqual(program.log().events, LineLog(program.log_path).events)
            os.remove(program.log_path)
            self.assertEqual(program.log().events, [])


class LatenessTest(unittest.TestCase):
    def test_the_lines_tell_how_the_record_kept_its_slots(self):
        origin = 1_000_000_000
        on_time = [origin + i * SLOT_NS + 3_000 for i in range(100)]
        stalled = on_time[:40] + [s + 2_000_000 for s in on_time[40:50]] + on_time[50:]
        caught_up = on_time[:40] + [on_time[40] + 2_000_000 + i * 30_000 for i in range(10)] + on_time[50:]
        held_to_the_end = on_time[:90] + [s + 50_000_000 for s in on_time[90:]]
        slow = [origin + i * 520_000 for i in range(100)]
        cases = [  # starts, conversion, late samples, the record's span in ms, conversions fit
            (on_time, 40_000, 0, 19.8, True),
            (stalled, 40_000, 10, 19.8, True),
            (caught_up, 25_000, 10, 19.8, True),
            (held_to_the_end, 40_000, 10, 69.8, True),
            (slow, 500_000, 99, 51.48, False),
        ]
        for number, (starts, conversion, late, span_ms, fit) in enumerate(cases):
            with self.subTest(case=number):
                timing = lateness_on_the_lines(capture_log(starts, conversion), 0, 100)
                self.assertEqual((timing.late, round(timing.span_ms, 3), timing.conversions_fit()),
                                 (late, span_ms, fit), str(timing))

    def test_only_the_records_samples_count(self):
        # A trigger's wait runs before the record on the same slots: the record is the last
        # conversions, and a stall during the wait is none of its business.
        origin = 1_000_000_000
        wait = [origin + i * SLOT_NS for i in range(50)]
        record = [origin + 20_000_000 + i * SLOT_NS for i in range(100)]
        timing = lateness_on_the_lines(capture_log(wait + record, 40_000), 0, 100)
        self.assertEqual(timing.late, 0, str(timing))
        self.assertEqual(lateness_on_the_lines(capture_log(wait + record, 40_000), 0, 101).late, 100)


if __name__ == "__main__":
    unittest.main()
