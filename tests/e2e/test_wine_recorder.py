"""valomer-record.exe under Wine, its COM2 a pseudo-terminal that Wine's serial layer drives and
the fake UART takes over (wine_support.py): the record it writes, and its line calls against the
Linux recorder's for the same session, call by call. No X server: the recorder has no window."""

import csv
import io
import os
import subprocess
import unittest

from e2e_support import LineLog, assert_port_variables_safe, need, preload_list, split_cycles
from wine_support import (WINE, WinePrefix, comparable_line_calls, fake_uart_environment,
                          give_test_its_port, need_windows_program, run_to_files, wine_line_calls)

LEVEL = 77  # the dc signal that the module measures
SIGNAL = f"sim:wave=dc,offset={LEVEL}"
TIMEOUT = 120  # a first start in a fresh prefix brings up Wine's services too

prefix = None


def setUpModule():
    global prefix
    need_windows_program("valomer-record.exe")
    prefix = WinePrefix()


def tearDownModule():
    if prefix is not None:
        prefix.stop()


def csv_values(text):
    """The records of CSV text (blank-line apart) as (comment lines, [value, ...]). Only the
    value column is read, found by its name, so that other columns may come and go."""
    records = []
    for block in text.replace("\r\n", "\n").split("\n\n"):
        lines = [line for line in block.strip("\n").split("\n") if line]
        comments = [line for line in lines if line.startswith("#")]
        rows = list(csv.reader(io.StringIO("\n".join(l for l in lines if not l.startswith("#")))))
        if not rows or "value" not in rows[0]:
            raise AssertionError(f"no CSV header with a value column in {block[:200]!r}")
        column = rows[0].index("value")
        records.append((comments, [int(row[column]) for row in rows[1:]]))
    return records


def port_calls(log_path):
    """The line calls of a log, without the settings and exclusive mode taken and given back,
    which differ between the platforms' serial layers and are no line calls."""
    return [c for c in LineLog.calls(LineLog(log_path).events)
            if c[0] not in ("excl", "nxcl", "termios")]


class WineRecorderTest(unittest.TestCase):
    def setUp(self):
        give_test_its_port(self, prefix)

    def run_windows_recorder(self, *arguments):
        log_path = os.path.join(self.workdir, "wine-lines.log")
        environment = prefix.environment()
        environment.update(fake_uart_environment(self.terminal, SIGNAL, log_path))
        prefix.assert_no_device(allowed=self.terminal.path)
        return run_to_files([WINE, need_windows_program("valomer-record.exe"), *arguments],
                            environment, self.workdir, "wine", TIMEOUT) + (log_path,)

    def run_linux_recorder(self, *arguments):
        """The Linux recorder, the same session on the fake UART's device file."""
        device = os.path.join(self.workdir, "ttyFAKE0")
        open(device, "w").close()
        log_path = os.path.join(self.workdir, "linux-lines.log")
        environment = dict(os.environ, LD_PRELOAD=preload_list(),
                           VALOMER_COM1=os.path.join(self.workdir, "no-such-port", "COM1"),
                           VALOMER_COM2=device, VALOMER_FAKE_UART_PATH=device,
                           VALOMER_FAKE_UART_SIGNAL=SIGNAL, VALOMER_FAKE_UART_LOG=log_path)
        assert_port_variables_safe(environment)
        result = subprocess.run([need("VALOMER_E2E_RECORDER"), *arguments], env=environment,
                                cwd=self.workdir, stdin=subprocess.DEVNULL, capture_output=True,
                                timeout=TIMEOUT)
        self.assertEqual(result.returncode, 0, result.stderr.decode(errors="replace"))
        calls = port_calls(log_path)
        # The Linux port's check for modem lines, one status read right after the open; the
        # Windows program asks the system nothing of the kind.
        if calls[1:2] == [("dsr", 0)]:
            del calls[1]
        return comparable_line_calls(calls)

    def test_a_record_at_10_ms_per_division_as_the_linux_recorder_takes_it(self):
        status, stdout, stderr, log_path = self.run_windows_recorder("--timebase", "10")
        self.assertEqual(status, 0, stderr)

        (comments, values), = csv_values(stdout.decode())
        self.assertIn("# time base: 10 ms/div", comments)
        self.assertEqual(len(values), 550)
        self.assertEqual(set(values), {LEVEL}, "a dc level reads as that level in every sample")

        calls = wine_line_calls(port_calls(log_path))
        with self.subTest("the port was Wine's: opened once, closed at the end"):
            self.assertEqual([c[0] for c in calls].count("open"), 1)
            self.assertEqual((calls[0][0], calls[-1][0]), ("open", "close"))
        with self.subTest("the capture: break on, SampleCount + 1 conversion cycles, break off"):
            start = calls.index(("brk", 1), calls.index(("brk", 1)) + 1)
            end = calls.index(("brk", 0), start)
            self.assertEqual(split_cycles(calls[start + 1:end]), [LEVEL] * 551)
        with self.subTest("call by call as the Linux recorder's"):
            self.assertEqual(comparable_line_calls(calls),
                             self.run_linux_recorder("--timebase", "10"))

    def test_com1_leads_nowhere(self):
        status, stdout, stderr, log_path = self.run_windows_recorder("--port", "COM1")
        self.assertEqual((status, stdout), (3, b""), stderr)
        self.assertIn("COM1", stderr)
        self.assertFalse(os.path.exists(log_path), "no port was touched")


if __name__ == "__main__":
    unittest.main()
