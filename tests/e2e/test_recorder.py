"""valomer-record, the command-line recorder, on the fake UART: the window's line sequence call
by call, the values it writes, a stop by signal in the middle of a slow record, the simulated
module, and a port that does not open. No X server: the recorder has no window."""

import csv
import io
import os
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

from e2e_support import (WAIT_SECONDS, LineLog, assert_port_variables_safe, held_port, need,
                         preload_list, split_cycles)

LEVEL = 77  # the dc signal that the module measures
SAMPLES = {200: 11000, 100: 5500, 50: 2750, 20: 1100, 10: 550}


class RecorderTestCase(unittest.TestCase):
    def setUp(self):
        assert_port_variables_safe(os.environ)
        self.workdir = tempfile.mkdtemp(prefix="valomer-e2e-record-")
        self.addCleanup(shutil.rmtree, self.workdir, True)
        self.device = os.path.join(self.workdir, "ttyFAKE0")
        open(self.device, "w").close()
        self.log_path = os.path.join(self.workdir, "lines.log")

    def missing_port(self, name):
        return os.path.join(self.workdir, "no-such-port", name)

    def environment(self, com1=None, com2=None, signal_spec=f"sim:wave=dc,offset={LEVEL}"):
        """COM2 on the fake UART unless told otherwise; COM1 missing."""
        environment = dict(os.environ)
        environment.update({
            "VALOMER_COM1": com1 or self.missing_port("COM1"),
            "VALOMER_COM2": com2 or self.device,
            "LD_PRELOAD": preload_list(),
            "VALOMER_FAKE_UART_PATH": self.device,
            "VALOMER_FAKE_UART_SIGNAL": signal_spec,
            "VALOMER_FAKE_UART_LOG": self.log_path,
        })
        assert_port_variables_safe(environment)
        return environment

    def start(self, *arguments, **environment):
        process = subprocess.Popen([need("VALOMER_E2E_RECORDER"), *arguments],
                                   env=self.environment(**environment), cwd=self.workdir,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE)
        self.addCleanup(lambda: process.poll() is None and process.kill())
        return process

    def record(self, *arguments, **environment):
        process = self.start(*arguments, **environment)
        stdout, stderr = process.communicate(timeout=60)
        return process.returncode, stdout, stderr.decode(errors="replace")

    def line_calls(self):
        """What the recorder did to the lines while it held the port: the open and the close, and
        between them the line calls, without the open's check for modem lines (one status read)
        and without the settings and exclusive mode taken and given back."""
        calls = [c for c in LineLog.calls(LineLog(self.log_path).events)
                 if c[0] not in ("excl", "termios", "nxcl")]
        if calls[:1] and calls[0][0] == "open" and calls[1:2] == [("dsr", 0)]:
            del calls[1]
        return calls


def csv_blocks(text):
    """Each CSV record of the text (blank-line apart) as (comment lines, [(time, value)])."""
    blocks = []
    for block in text.split("\n\n"):
        lines = block.strip("\n").split("\n")
        comments = [line for line in lines if line.startswith("#")]
        rows = list(csv.reader(io.StringIO("\n".join(line for line in lines
                                                     if not line.startswith("#")))))
        if rows[0] != ["time_ms", "value"]:
            raise AssertionError(f"no CSV header in {block[:200]!r}")
        blocks.append((comments, [(row[0], int(row[1])) for row in rows[1:]]))
    return blocks


class RecorderLineTest(RecorderTestCase):
    def test_the_window_line_sequence_and_the_level_it_measured(self):
        for count in (1, 2):
            with self.subTest(count=count):
                if os.path.exists(self.log_path):
                    os.remove(self.log_path)
                status, stdout, stderr = self.record("--timebase", "10", "--count", str(count))
                self.assertEqual(status, 0, stderr)

                calls = self.line_calls()
                port = calls[0][1]
                self.assertEqual(calls[0], ("open", port))
                # As the window: the port selection's rest, then the power switch.
                self.assertEqual(calls[1:4], [("rts", 0), ("dtr", 0), ("brk", 1)])
                # The window's shutdown, after the last capture's own break off.
                self.assertEqual(calls[-5:], [("brk", 0), ("brk", 0), ("rts", 0), ("dtr", 0),
                                              ("close", port)])
                captures, rest = [], calls[4:-4]
                while rest:
                    self.assertEqual(rest[0], ("brk", 1), "a capture begins with the break on")
                    end = rest.index(("brk", 0))
                    captures.append(split_cycles(rest[1:end]))
                    rest = rest[end + 1:]
                    if rest:
                        self.assertEqual(rest[0], ("brk", 1), "the module is kept on")
                        rest = rest[1:]
                self.assertEqual([len(values) for values in captures], [551] * count,
                                 "SampleCount + 1 conversion cycles each")
                self.assertEqual({v for values in captures for v in values}, {LEVEL})

                blocks = csv_blocks(stdout.decode())
                self.assertEqual(len(blocks), count)
                for comments, rows in blocks:
                    self.assertIn("# port: COM2", comments)
                    self.assertIn("# time base: 10 ms/div", comments)
                    self.assertEqual(len(rows), 550)
                    self.assertEqual({value for _, value in rows}, {LEVEL})
                    self.assertEqual((rows[0][0], rows[-1][0]), ("0.0", "109.8"))

    def test_raw_to_a_file(self):
        target = os.path.join(self.workdir, "r.raw")
        status, stdout, stderr = self.record("--timebase", "20", "--format", "raw",
                                             "--output", target, "--port", "COM2")
        self.assertEqual(status, 0, stderr)
        self.assertEqual(stdout, b"")
        with open(target, "rb") as raw:
            self.assertEqual(raw.read(), bytes([LEVEL]) * 1100)
        self.assertEqual(sorted(os.listdir(self.workdir)), ["lines.log", "r.raw", "ttyFAKE0"])


def wait_until_spun(process, seconds):
    """Waits until the process has used `seconds` of processor time. The recorder spins from the
    first sample on (and the slow fake port spins in every line call), so by then it is well
    inside its record, whatever the machine's load, and long past catching the signals."""
    ticks = os.sysconf("SC_CLK_TCK")
    deadline = time.monotonic() + WAIT_SECONDS
    while True:
        with open(f"/proc/{process.pid}/stat") as stat:
            fields = stat.read().rsplit(")", 1)[1].split()
        if (int(fields[11]) + int(fields[12])) / ticks >= seconds:  # utime + stime
            return
        if process.poll() is not None or time.monotonic() > deadline:
            raise AssertionError("the recorder did not get going")
        time.sleep(0.02)


class RecorderStopTest(RecorderTestCase):
    # Every line call 200 us: a sample takes 5.2 ms, so the 11000-sample record would take a
    # minute. A stop has to end it long before that.
    SLOW = f"sim:wave=dc,offset={LEVEL},latency_us=200"

    def test_a_signal_mid_record_leaves_the_lines_at_rest_and_no_file(self):
        for number, status in ((signal.SIGINT, 130), (signal.SIGTERM, 143)):
            with self.subTest(signal=number.name):
                if os.path.exists(self.log_path):
                    os.remove(self.log_path)
                target = os.path.join(self.workdir, "r.csv")
                process = self.start("--output", target, signal_spec=self.SLOW)
                wait_until_spun(process, 0.5)
                process.send_signal(number)
                _, stderr = process.communicate(timeout=WAIT_SECONDS)
                self.assertEqual(process.returncode, status, stderr.decode(errors="replace"))

                calls = self.line_calls()
                self.assertEqual(calls[-5:], [("brk", 0), ("brk", 0), ("rts", 0), ("dtr", 0),
                                              ("close", calls[0][1])])
                cycles = split_cycles(calls[5:-5])
                self.assertLess(len(cycles), SAMPLES[200] + 1, "the record was cut short")
                self.assertEqual(sorted(os.listdir(self.workdir)), ["lines.log", "ttyFAKE0"],
                                 "no record and no temporary file is left")

    def test_a_signal_between_records_keeps_those_written(self):
        target = os.path.join(self.workdir, "r.csv")
        process = self.start("--timebase", "10", "--count", "50", "--output", target,
                             signal_spec=self.SLOW)
        # Each 550-sample record takes about 3 s here; wait for the first file.
        deadline = time.monotonic() + WAIT_SECONDS
        while not os.path.exists(os.path.join(self.workdir, "r-01.csv")):
            self.assertLess(time.monotonic(), deadline, "the first record did not appear")
            time.sleep(0.05)
        process.send_signal(signal.SIGINT)
        process.communicate(timeout=WAIT_SECONDS)
        self.assertEqual(process.returncode, 130)
        written = sorted(name for name in os.listdir(self.workdir) if name.startswith("r"))
        self.assertIn(written, (["r-01.csv"], ["r-01.csv", "r-02.csv"]))
        for name in written:
            with open(os.path.join(self.workdir, name)) as text:
                (comments, rows), = csv_blocks(text.read())
            self.assertEqual({value for _, value in rows}, {LEVEL})
            self.assertEqual(len(rows), 550)
        self.assertEqual(self.line_calls()[-4:], [("brk", 0), ("rts", 0), ("dtr", 0),
                                                  ("close", self.line_calls()[0][1])])


class RecorderPortTest(RecorderTestCase):
    def test_the_simulated_module_without_hardware(self):
        environment = dict(os.environ, VALOMER_COM1=self.missing_port("COM1"), VALOMER_COM2="sim")
        environment.pop("LD_PRELOAD", None)
        result = subprocess.run([need("VALOMER_E2E_RECORDER"), "--timebase", "10"],
                                env=environment, capture_output=True, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        (comments, rows), = csv_blocks(result.stdout.decode())
        self.assertEqual(len(rows), 550)
        self.assertIn("# samples: 550", comments)

    def test_stats_give_each_records_figures_on_stderr(self):
        """--stats on the fake UART's dc level: one line per record, the CSV on stdout as without
        it."""
        code, stdout, stderr = self.record("--timebase", "10", "--count", "2", "--stats")
        self.assertEqual(code, 0, stderr)
        self.assertEqual(len(csv_blocks(stdout.decode())), 2)
        figures = (f"samples 550, min {LEVEL}, max {LEVEL}, peak-to-peak 0, mean {LEVEL}.0, "
                   "rms 0.0, period \u2014, frequency \u2014")
        lines = [line for line in stderr.splitlines() if " samples 550," in line]
        self.assertEqual(lines, [f"valomer-record: record 1: {figures}",
                                 f"valomer-record: record 2: {figures}"])

    def test_a_port_that_does_not_open(self):
        com1, com2 = self.missing_port("COM1"), self.missing_port("COM2")
        cases = [
            ((), {"com2": com2},
             [f"valomer: {com2}: No such file or directory",
              f"valomer: {com1}: No such file or directory",
              "valomer-record: neither COM2 nor COM1 is available"]),
            (("--port", "COM1"), {},
             [f"valomer: {com1}: No such file or directory",
              "valomer-record: COM1 not available"]),
        ]
        for arguments, ports, lines in cases:
            with self.subTest(arguments=arguments):
                status, stdout, stderr = self.record(*arguments, **ports)
                self.assertEqual((status, stdout), (3, b""))
                self.assertEqual(stderr.splitlines(), lines)

    def test_a_port_held_by_another_program(self):
        with held_port(self.device):
            status, _, stderr = self.record("--port", "COM2")
        self.assertEqual(status, 3)
        self.assertEqual(stderr.splitlines(),
                         [f"valomer: {self.device}: Resource temporarily unavailable "
                          "(the port is held by another program)",
                          "valomer-record: COM2 not available"])
        self.assertEqual([c for c in self.line_calls() if c[0] not in ("open", "close")], [],
                         "no line of a port that did not open is touched")

    def test_a_bad_option_names_itself_and_touches_no_port(self):
        status, stdout, stderr = self.record("--timebase", "30")
        self.assertEqual((status, stdout), (2, b""))
        self.assertEqual(stderr.splitlines(),
                         ["valomer-record: --timebase takes 200, 100, 50, 20 or 10 (ms/div), "
                          "not '30'",
                          "Try 'valomer-record --help' for more information."])
        self.assertEqual(self.line_calls(), [])


if __name__ == "__main__":
    unittest.main()
