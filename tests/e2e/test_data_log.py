"""valomer-record's log (--interval): a whole file from a timed log on the simulated module, a
SIGTERM mid-log ending it with the file complete and the lines at rest (on the fake UART), and a
kill -9 mid-log leaving every line flushed before it, whole. No X server. Checks content, never
speed: how often the file grows is the unit test's business, in virtual time."""

import os
import re
import shutil
import signal
import unittest

from e2e_support import WAIT_SECONDS, wait_until
from test_recorder import RecorderTestCase

SINE = "sim:wave=sine,freq=2"
FOOTER = re.compile(r"# late samples: (\d+), worst lateness: (\d+\.\d{3}) ms")


def read_log(test, text, interval_ms, complete):
    """The log's rows [(time_ms, value, started_ms)] after checking its form: the header first,
    whole rows on the grid, and (when `complete`) the lateness line last. Gives the rows and the
    footer's match."""
    test.assertTrue(text.endswith("\n"), f"a line cut short: {text[-80:]!r}")
    lines = text.split("\n")[:-1]
    test.assertEqual(lines[0], "# Valomer-record 1.0.0 log")
    test.assertRegex(lines[1], r"^# taken: \d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$")
    test.assertRegex(lines[2], r"^# port: COM[12]$")
    test.assertEqual(lines[3], f"# interval: {interval_ms} ms")
    test.assertEqual(lines[4], "time_ms,value,started_ms")
    footer = None
    body = lines[5:]
    if complete:
        footer = FOOTER.fullmatch(body[-1])
        test.assertIsNotNone(footer, body[-1:])
        body = body[:-1]
    rows = []
    for i, line in enumerate(body):
        fields = line.split(",")
        test.assertEqual(len(fields), 3, line)
        test.assertEqual(fields[0], f"{i * interval_ms}.0", "on the grid, none missing")
        test.assertRegex(fields[2], r"^\d+\.\d{3}$")
        value, started = int(fields[1]), float(fields[2])
        test.assertTrue(0 <= value <= 255, line)
        test.assertGreaterEqual(started, i * interval_ms, "never before its deadline")
        rows.append((i * interval_ms, value, started))
    return rows, footer


def sample_rows(path):
    with open(path, encoding="utf-8") as f:
        return sum(1 for line in f if line[:1].isdigit())


class DataLogTest(RecorderTestCase):
    def test_a_two_second_log_at_10_ms_is_one_whole_file(self):
        target = os.path.join(self.workdir, "log.csv")
        status, stdout, stderr = self.record("--interval", "10ms", "--duration", "2s", "--output", target,
                                             "--stats", com2=SINE)
        self.assertEqual(status, 0, stderr)
        self.assertEqual(stdout, b"")
        with open(target, encoding="utf-8") as f:
            rows, footer = read_log(self, f.read(), 10, complete=True)
        self.assertEqual(len(rows), 200)
        values = [value for _, value, _ in rows]
        self.assertGreater(max(values) - min(values), 150, "the sine's swing")
        # The --stats line: the whole log's figures and the same lateness as the file's end.
        stats = [line for line in stderr.splitlines() if "samples 200," in line]
        self.assertEqual(len(stats), 1, stderr)
        self.assertTrue(stats[0].endswith(f", late samples {footer[1]}, worst lateness {footer[2]} ms"), stats)
        self.assertIn(f"min {min(values)}, max {max(values)}, ", stats[0])

    def test_sigterm_mid_log_leaves_the_file_complete_and_the_lines_at_rest(self):
        target = os.path.join(self.workdir, "log.csv")
        process = self.start("--interval", "10ms", "--output", target)
        wait_until(lambda: os.path.exists(target) and sample_rows(target) >= 20,
                   "20 samples of the log flushed to its file")
        process.send_signal(signal.SIGTERM)
        _, stderr = process.communicate(timeout=WAIT_SECONDS)
        self.assertEqual(process.returncode, 128 + signal.SIGTERM, stderr.decode(errors="replace"))
        with open(target, encoding="utf-8") as f:
            rows, _ = read_log(self, f.read(), 10, complete=True)
        self.assertGreaterEqual(len(rows), 20)
        self.assertTrue(all(value == 77 for _, value, _ in rows), "the fake UART's level")
        calls = self.line_calls()
        # Supplied all along: one break from the start to the end, then the lines at rest.
        self.assertEqual([c for c in calls if c[0] == "brk"], [("brk", 1), ("brk", 0), ("brk", 0)])
        self.assertEqual(calls[-5:], [("brk", 0), ("brk", 0), ("rts", 0), ("dtr", 0), ("close", calls[0][1])])
        # One conversion per sample and the one thrown away first.
        self.assertEqual(sum(1 for c in calls if c == ("rts", 1)), len(rows) + 1)

    def test_kill_9_mid_log_keeps_every_flushed_line_whole(self):
        target = os.path.join(self.workdir, "log.csv")
        process = self.start("--interval", "5ms", "--output", target, com2=SINE)
        wait_until(lambda: os.path.exists(target) and sample_rows(target) >= 1, "the log's first flush")
        with open(target, encoding="utf-8") as f:
            before = f.read()
        # A flush after the copy above: what it holds then must survive the kill.
        wait_until(lambda: os.path.getsize(target) > len(before.encode()), "a further flush of the log")
        with open(target, encoding="utf-8") as f:
            flushed = f.read()
        flushed = flushed[:flushed.rfind("\n") + 1]  # as far as a write had come when read
        process.send_signal(signal.SIGKILL)
        process.communicate(timeout=WAIT_SECONDS)
        self.assertEqual(process.returncode, -signal.SIGKILL)
        with open(target, encoding="utf-8") as f:
            after = f.read()
        self.assertTrue(after.startswith(flushed), "every line flushed before the kill kept as it was")
        rows, _ = read_log(self, after, 5, complete=False)
        self.assertGreater(len(rows), sample_rows_in(before))

    def test_a_file_size_limit_ends_it_with_whole_lines_kept(self):
        """A write the limit cut short is cut back to the whole lines before it: the file reads
        to its end. Status 1, the reason on stderr. (The line log is held to the limit too, so
        the lines at rest are checked where the folder is removed.)"""
        target = os.path.join(self.workdir, "log.csv")
        process = self.start("--interval", "1ms", "--duration", "60s", "--output", target,
                             shell_prefix="ulimit -f 8")
        _, stderr = process.communicate(timeout=WAIT_SECONDS + 60)
        stderr = stderr.decode(errors="replace")
        self.assertEqual(process.returncode, 1, stderr)
        self.assertIn(f"valomer-record: cannot write {target}: File too large", stderr)
        with open(target, encoding="utf-8") as f:
            rows, _ = read_log(self, f.read(), 1, complete=False)
        self.assertGreater(len(rows), 0)

    def test_its_folder_removed_ends_it_saying_so(self):
        folder = os.path.join(self.workdir, "logs")
        os.mkdir(folder)
        target = os.path.join(folder, "log.csv")
        process = self.start("--interval", "10ms", "--output", target)
        wait_until(lambda: os.path.exists(target) and sample_rows(target) >= 1, "the log's first flush")
        shutil.rmtree(folder)
        _, stderr = process.communicate(timeout=WAIT_SECONDS)
        stderr = stderr.decode(errors="replace")
        self.assertEqual(process.returncode, 1, stderr)
        self.assertIn(f"valomer-record: cannot write {target}: the file (or its folder) was removed", stderr)
        self.assertEqual(self.line_calls()[-4:-1], [("brk", 0), ("rts", 0), ("dtr", 0)])

    def test_a_port_not_available_leaves_the_file_as_it_was(self):
        """The file is tried before the port, but emptied (or left made) only once the port is
        open: a log that never began changes nothing."""
        for before in (None, "an earlier log\n"):
            with self.subTest(before=before):
                target = os.path.join(self.workdir, "log.csv")
                if os.path.exists(target):
                    os.remove(target)
                if before is not None:
                    with open(target, "w", encoding="utf-8") as f:
                        f.write(before)
                status, _, stderr = self.record("--interval", "10ms", "--output", target,
                                                com2=self.missing_port("COM2"))
                self.assertEqual(status, 3, stderr)
                self.assertIn("neither COM2 nor COM1 is available", stderr)
                if before is None:
                    self.assertFalse(os.path.exists(target))
                else:
                    with open(target, encoding="utf-8") as f:
                        self.assertEqual(f.read(), before)


def sample_rows_in(text):
    return sum(1 for line in text.split("\n") if line[:1].isdigit())


if __name__ == "__main__":
    unittest.main()
