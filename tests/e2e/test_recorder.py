"""valomer-record, the command-line recorder, on the fake UART: the window's line sequence call
by call, the values it writes, a stop by signal in the middle of a slow record, the simulated
module, and a port that does not open. No X server: the recorder has no window."""

import contextlib
import csv
import io
import os
import re
import resource
import shutil
import signal
import stat
import subprocess
import select
import tempfile
import threading
import time
import unittest

from e2e_support import (WAIT_SECONDS, LineLog, assert_port_variables_safe, finish, held_port,
                         need, preload_list, split_cycles, unloading)

LEVEL = 77  # the dc signal that the module measures
RECORD_SECONDS = 40  # the longest a recorder's run here may take, well inside CTest's 90 s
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

    def environment(self, com1=None, com2=None, signal_spec=f"sim:wave=dc,offset={LEVEL}",
                    extra=None):
        """COM2 on the fake UART unless told otherwise; COM1 missing; `extra` variables on top."""
        environment = dict(os.environ)
        environment.update({
            "VALOMER_COM1": com1 or self.missing_port("COM1"),
            "VALOMER_COM2": com2 or self.device,
            "LD_PRELOAD": preload_list(),
            "VALOMER_FAKE_UART_PATH": self.device,
            "VALOMER_FAKE_UART_SIGNAL": signal_spec,
            "VALOMER_FAKE_UART_LOG": self.log_path,
        })
        environment.update(extra or {})
        assert_port_variables_safe(environment)
        return environment

    def start(self, *arguments, shell_prefix=None, user=None, **environment):
        """The recorder as a user starts it; `shell_prefix` runs first in a shell that then execs
        it (e.g. "ulimit -f 20"), `user` is the uid (and gid) it runs as."""
        command = [need("VALOMER_E2E_RECORDER"), *arguments]
        if shell_prefix:
            command = ["sh", "-c", shell_prefix + '; exec "$0" "$@"', *command]
        ids = {} if user is None else {"user": user, "group": user, "extra_groups": []}
        process = subprocess.Popen(command, env=self.environment(**environment), cwd=self.workdir,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, **ids)
        self.addCleanup(lambda: process.poll() is None and process.kill())
        return process

    def record(self, *arguments, **options):
        process = self.start(*arguments, **options)
        stdout, stderr = finish(process, "the recorder's end", timeout=RECORD_SECONDS)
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

    def signalled_run(self, number, status, arguments, signal_spec, spun_seconds):
        """Starts the recorder with `arguments` and --output r.csv, sends it signal `number` once
        it has spun `spun_seconds` of processor time, and checks that it ends with `status` and
        leaves the lines at rest (TXD in break, RTS and DTR low, the port closed). Gives the line
        calls."""
        if os.path.exists(self.log_path):
            os.remove(self.log_path)
        target = os.path.join(self.workdir, "r.csv")
        process = self.start(*arguments, "--output", target, signal_spec=signal_spec)
        wait_until_spun(process, spun_seconds)
        process.send_signal(number)
        _, stderr = finish(process, f"the recorder's end after {signal.Signals(number).name}")
        self.assertEqual(process.returncode, status, stderr.decode(errors="replace"))
        calls = self.line_calls()
        self.assertEqual(calls[-5:], [("brk", 0), ("brk", 0), ("rts", 0), ("dtr", 0),
                                      ("close", calls[0][1])])
        return calls


def csv_blocks(text):
    """Each CSV record of the text (blank-line apart) as (comment lines, [(slot's time, value,
    measured start)]), the times as written."""
    blocks = []
    for block in text.split("\n\n"):
        lines = block.strip("\n").split("\n")
        comments = [line for line in lines if line.startswith("#")]
        rows = list(csv.reader(io.StringIO("\n".join(line for line in lines
                                                     if not line.startswith("#")))))
        if rows[0] != ["time_ms", "value", "started_ms"]:
            raise AssertionError(f"no CSV header in {block[:200]!r}")
        if any(len(row) != 3 for row in rows):
            raise AssertionError(f"a row without three fields in {block[:200]!r}")
        blocks.append((comments, [(row[0], int(row[1]), row[2]) for row in rows[1:]]))
    return blocks


class RecorderLineTest(RecorderTestCase):
    # Runs of the recorder before the check of sample 1's slot gives up on a busy machine.
    ON_TIME_ATTEMPTS = 3

    def test_the_window_line_sequence_and_the_level_it_measured(self):
        for count in (1, 2):
            with self.subTest(count=count):
                late = []  # why each run's timing could not be judged
                for _ in range(self.ON_TIME_ATTEMPTS):
                    starts = self.check_line_sequence_and_level(count)
                    if starts is None:
                        break
                    late.append(starts)
                else:
                    self.skipTest("sample 1's slot unchecked: every run was taken late ("
                                  + "; ".join(late) + ")")

    def check_line_sequence_and_level(self, count):
        """One run of `count` records on stdout: its line calls and values checked. None once
        sample 1 was checked to start in its slot; else (the record was late, as its CSV header
        says, so its timing says nothing about the recorder) why not."""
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
        late = None
        for comments, rows in blocks:
            self.assertIn("# port: COM2", comments)
            self.assertIn("# time base: 10 ms/div", comments)
            self.assertEqual(len(rows), 550)
            self.assertEqual({value for _, value, _ in rows}, {LEVEL})
            # Each sample's slot, the 0.2 ms grid to a tenth, and when it was taken, to
            # the microsecond: sample 1 in its slot, the last no earlier than 549 x 0.2 ms.
            self.assertEqual([slot for slot, _, _ in rows], [f"{n // 5}.{n % 5 * 2}" for n in range(550)])
            starts = [float(start) for _, _, start in rows]
            self.assertTrue(all(re.fullmatch(r"\d+\.\d{3}", s) for _, _, s in rows), rows[:3])
            self.assertGreater(starts[0], 0.0)
            self.assertGreaterEqual(starts[-1], 109.8)
            self.assertEqual(starts, sorted(starts))
            # Sample 1 in its slot, where the record was on time: a process kept from running
            # (a busy machine) makes the samples after it late too, and the header says so.
            timing = [line for line in comments if line.startswith(("# late samples:", "# worst lateness:"))]
            self.assertEqual(len(timing), 2, comments)
            if starts[0] >= 0.2 and timing[0] != "# late samples: 0":
                late = f"sample 1 at {starts[0]} ms, {timing[0][2:]}, {timing[1][2:]}"
                continue
            self.assertLess(starts[0], 0.2, timing)
        return late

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
            raise AssertionError(f"the recorder did not spin {seconds} s of processor time within "
                                 f"{WAIT_SECONDS:g} s (status {process.poll()})")
        time.sleep(0.02)


class RecorderStopTest(RecorderTestCase):
    # Every line call 200 us: a sample takes 5.2 ms, so the 11000-sample record would take a
    # minute. A stop has to end it long before that.
    SLOW = f"sim:wave=dc,offset={LEVEL},latency_us=200"

    def test_a_signal_mid_record_leaves_the_lines_at_rest_and_no_file(self):
        for number, status in ((signal.SIGINT, 130), (signal.SIGTERM, 143)):
            with self.subTest(signal=number.name):
                calls = self.signalled_run(number, status, (), self.SLOW, 0.5)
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
        finish(process, "the recorder's end after SIGINT")
        self.assertEqual(process.returncode, 130)
        written = sorted(name for name in os.listdir(self.workdir) if name.startswith("r"))
        self.assertIn(written, (["r-01.csv"], ["r-01.csv", "r-02.csv"]))
        for name in written:
            with open(os.path.join(self.workdir, name)) as text:
                (comments, rows), = csv_blocks(text.read())
            self.assertEqual({value for _, value, _ in rows}, {LEVEL})
            self.assertEqual(len(rows), 550)
        self.assertEqual(self.line_calls()[-4:], [("brk", 0), ("rts", 0), ("dtr", 0),
                                                  ("close", self.line_calls()[0][1])])


    def test_a_hang_up_ends_the_run_as_a_termination_request_does(self):
        # The terminal closed, or the SSH session dropped: the same end steps, status 128 + 1.
        target = os.path.join(self.workdir, "r.csv")
        process = self.start("--output", target, signal_spec=self.SLOW)
        wait_until_spun(process, 0.5)
        process.send_signal(signal.SIGHUP)
        _, stderr = finish(process, "the recorder's end after SIGHUP")
        self.assertEqual(process.returncode, 129, stderr.decode(errors="replace"))
        calls = LineLog.calls(LineLog(self.log_path).events)
        self.assertEqual(calls[-6:], unloading(calls[0][1]), "the lines at rest, the port given back")
        self.assertEqual(sorted(os.listdir(self.workdir)), ["lines.log", "ttyFAKE0"])

    def test_a_signal_the_parent_ignores_stays_ignored(self):
        # nohup ignores SIGHUP, a shell without job control SIGINT in a background job: the
        # record goes on through the signal and is written whole.
        for number in (signal.SIGHUP, signal.SIGINT, signal.SIGTERM):
            with self.subTest(signal=number.name):
                previous = signal.signal(number, signal.SIG_IGN)
                try:
                    process = self.start("--timebase", "10", signal_spec=self.SLOW)
                finally:
                    signal.signal(number, previous)
                wait_until_spun(process, 0.3)
                process.send_signal(number)
                stdout, stderr = finish(process, "the recorder's whole record",
                                        timeout=RECORD_SECONDS)
                self.assertEqual(process.returncode, 0, stderr.decode(errors="replace"))
                (_, rows), = csv_blocks(stdout.decode())
                self.assertEqual(len(rows), SAMPLES[10])


class FifoReader:
    """Keeps what is written to the FIFO at `path` until `stop`, which returns it. The reader
    holds the FIFO open for writing too: it never sees an end of file between writers that open
    and close it, and no writer waits for it to open."""

    def __init__(self, path):
        self._descriptor = os.open(path, os.O_RDWR)
        self._chunks = []
        self._done = threading.Event()
        self._thread = threading.Thread(target=self._read, daemon=True)
        self._thread.start()

    def _read(self):
        while not self._done.is_set():
            ready, _, _ = select.select([self._descriptor], [], [], 0.05)
            if ready:
                self._chunks.append(os.read(self._descriptor, 65536))

    def stop(self):
        """Once the writers have ended: all they wrote."""
        self._done.set()
        self._thread.join()
        os.set_blocking(self._descriptor, False)
        with contextlib.suppress(BlockingIOError):
            while chunk := os.read(self._descriptor, 65536):
                self._chunks.append(chunk)
        os.close(self._descriptor)
        return b"".join(self._chunks)


class RecorderOutputTest(RecorderTestCase):
    """What --output names: a file replaced whole (through a link), a stream written directly,
    a folder refused before the port is touched, and a write that fails ending with status 1."""

    def test_a_folder_is_refused_before_the_port_is_touched(self):
        os.mkdir(os.path.join(self.workdir, "records"))
        for output in ("records", "records/", "new/", "records/a\nvalomer-record: forged/"):
            with self.subTest(output=output):
                status, stdout, stderr = self.record("--timebase", "10", "--output", output)
                self.assertEqual((status, stdout), (1, b""))
                printed = output.replace("\n", "\\n")
                self.assertEqual(stderr.splitlines(),
                                 [f"valomer-record: cannot write {printed}: names a folder, not a file"])
                self.assertEqual(self.line_calls(), [], "the port is not touched")
                self.assertEqual(sorted(os.listdir(self.workdir)), ["records", "ttyFAKE0"])
                self.assertEqual(os.listdir(os.path.join(self.workdir, "records")), [])

    def test_a_link_to_a_file_is_written_through_and_stays_a_link(self):
        target = os.path.join(self.workdir, "r.csv")
        with open(target, "w") as older:
            older.write("an older record\n")
        os.chmod(target, 0o640)
        os.symlink("r.csv", os.path.join(self.workdir, "latest.csv"))
        status, _, stderr = self.record("--timebase", "10", "--output", "latest.csv")
        self.assertEqual(status, 0, stderr)
        self.assertTrue(os.path.islink(os.path.join(self.workdir, "latest.csv")))
        with open(target) as text:
            (_, rows), = csv_blocks(text.read())
        self.assertEqual(len(rows), SAMPLES[10])
        self.assertEqual(stat.S_IMODE(os.stat(target).st_mode), 0o640, "the file keeps its permissions")
        self.assertEqual(sorted(os.listdir(self.workdir)),
                         ["latest.csv", "lines.log", "r.csv", "ttyFAKE0"])

    def test_streams_get_every_record_in_sequence_and_stay_what_they_are(self):
        fifo = os.path.join(self.workdir, "records.fifo")
        os.mkfifo(fifo)
        cases = [
            # What the test reads, the --output, and how it is started.
            ("fifo", "records.fifo", None),
            ("dash", "-", None),
            ("stdout", "/dev/stdout", None),
            ("process substitution", "/dev/fd/3", 'exec 3>&1'),
        ]
        for name, output, prefix in cases:
            with self.subTest(output=name):
                reader = FifoReader(fifo) if name == "fifo" else None
                status, stdout, stderr = self.record("--timebase", "10", "--count", "2",
                                                     "--output", output, shell_prefix=prefix)
                self.assertEqual(status, 0, stderr)
                text = (reader.stop() if reader else stdout).decode()
                blocks = csv_blocks(text)
                self.assertEqual([len(rows) for _, rows in blocks], [SAMPLES[10]] * 2)
                self.assertTrue(stat.S_ISFIFO(os.stat(fifo).st_mode))
                self.assertEqual(sorted(os.listdir(self.workdir)),
                                 ["lines.log", "records.fifo", "ttyFAKE0"], "no numbered files")

    def test_a_character_device_is_written_to_and_stays_a_device(self):
        # A null device node of the test's own, on a tmpfs in a mount namespace of its own: the
        # machine's /dev is never touched.
        if os.geteuid() != 0 or not shutil.which("unshare"):
            self.skipTest("needs root and unshare for a private device node")
        devices = os.path.join(self.workdir, "devices")
        os.mkdir(devices)
        # Once with one record and once with three, which go to the device in sequence: no
        # numbered files appear beside it.
        script = ('mount -t tmpfs -o mode=755 devices "$1" && mknod -m 666 "$1/null" c 1 3 && '
                  '"$2" --timebase 10 --output "$1/null" && '
                  '"$2" --timebase 10 --count 3 --output "$1/null"; status=$?; '
                  'if [ -c "$1/null" ]; then echo device; else echo "not a device"; fi; ls -A "$1"; exit $status')
        result = subprocess.run(["unshare", "-m", "--propagation", "private", "sh", "-c", script,
                                 "sh", devices, need("VALOMER_E2E_RECORDER")],
                                env=self.environment(), cwd=self.workdir, capture_output=True,
                                timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout.decode().splitlines(), ["device", "null"])
        calls = self.line_calls()
        self.assertEqual(calls[-1][0], "close", "a whole run")

    def test_a_file_the_user_may_not_write_is_refused_before_the_port_is_touched(self):
        target = os.path.join(self.workdir, "r.csv")
        with open(target, "w") as older:
            older.write("an older record\n")
        os.chmod(target, 0o444)
        user = None
        if os.geteuid() == 0:
            # Root may write any file: the refusal is the unprivileged user's.
            user = 65534
            os.chmod(self.workdir, 0o777)
            os.chmod(self.device, 0o666)
        status, stdout, stderr = self.record("--timebase", "10", "--output", "r.csv", user=user)
        self.assertEqual((status, stdout), (1, b""))
        self.assertEqual(stderr.splitlines(), ["valomer-record: cannot write r.csv: Permission denied"])
        self.assertEqual(self.line_calls(), [], "the port is not touched")
        with open(target) as text:
            self.assertEqual(text.read(), "an older record\n")
        self.assertEqual(sorted(os.listdir(self.workdir)), ["r.csv", "ttyFAKE0"])

    def folder_takes_names_up_to_255_bytes(self):
        """Whether the work folder takes a file name of 255 bytes but none longer, the limit the
        long-name cases are built for."""
        def takes(length):
            path = os.path.join(self.workdir, "n" * length)
            try:
                os.close(os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL))
            except OSError:
                return False
            os.remove(path)
            return True
        return takes(255) and not takes(256)

    def test_a_long_name_is_written_or_refused_before_the_port(self):
        # A name the folder takes is written, though "<name>.part-XXXXXXXX" would be too long
        # there; a numbered name longer than the folder takes is refused before a record is taken.
        if not self.folder_takes_names_up_to_255_bytes():
            self.skipTest("the work folder's longest file name is not 255 bytes")
        cases = [
            # The --output, the count, and the files written (none: refused).
            ("a" * 250, 1, ["a" * 250]),
            ("b" * 249 + ".csv", 2, ["b" * 249 + "-1.csv", "b" * 249 + "-2.csv"]),
            ("c" * 250 + ".csv", 2, []),
        ]
        for output, count, written in cases:
            with self.subTest(length=len(output), count=count):
                if os.path.exists(self.log_path):
                    os.remove(self.log_path)
                status, stdout, stderr = self.record("--timebase", "10", "--count", str(count),
                                                     "--output", output)
                self.assertEqual(stdout, b"")
                if written:
                    self.assertEqual(status, 0, stderr)
                    for name in written:
                        with open(os.path.join(self.workdir, name)) as text:
                            (_, rows), = csv_blocks(text.read())
                        self.assertEqual(len(rows), SAMPLES[10])
                        os.remove(os.path.join(self.workdir, name))
                else:
                    self.assertEqual(status, 1)
                    self.assertEqual(stderr.splitlines(),
                                     [f"valomer-record: cannot write {output[:-4]}-1.csv: "
                                      "File name too long"])
                    self.assertEqual(self.line_calls(), [], "the port is not touched")
                self.assertEqual(sorted(set(os.listdir(self.workdir)) - {"lines.log"}), ["ttyFAKE0"],
                                 "no temporary file is left")

    def test_a_folder_that_cannot_take_the_file_is_refused_before_the_port(self):
        # Found out before the port, so that neither a whole record nor a trigger's wait without
        # end comes before the refusal. Checked by making a file there and removing it again.
        with open(os.path.join(self.workdir, "plain"), "w") as plain:
            plain.write("a file, no folder\n")
        locked = os.path.join(self.workdir, "locked")
        os.mkdir(locked, 0o555)
        os.chmod(self.workdir, 0o777)
        os.chmod(self.device, 0o666)
        wait = ("--trigger", "rising:200")  # the dc level never reaches it: a wait without end
        cases = [
            # The arguments, the name refused, why, and the uid the recorder runs as.
            (("--output", "no-such-folder/r.csv"), "no-such-folder/r.csv", "No such file or directory", None),
            (("--output", "no-such-folder/r.csv", "--count", "3"), "no-such-folder/r-1.csv",
             "No such file or directory", None),
            (("--output", "no-such-folder/r.csv", *wait), "no-such-folder/r.csv",
             "No such file or directory", None),
            (("--output", "plain/r.csv"), "plain/r.csv", "Not a directory", None),
            # Root may write any folder: the refusal is the unprivileged user's.
            (("--output", "locked/r.csv", *wait), "locked/r.csv", "Permission denied", 65534),
        ]
        for arguments, name, reason, user in cases:
            with self.subTest(arguments=arguments):
                process = self.start("--timebase", "10", *arguments, user=user)
                stdout, stderr = process.communicate(timeout=WAIT_SECONDS)
                self.assertEqual((process.returncode, stdout), (1, b""))
                self.assertEqual(stderr.decode().splitlines(), [f"valomer-record: cannot write {name}: {reason}"])
                self.assertEqual(self.line_calls(), [], "the port is not touched")
                self.assertEqual(sorted(os.listdir(self.workdir)), ["locked", "plain", "ttyFAKE0"])
                self.assertEqual(os.listdir(locked), [])

    def test_a_stream_that_refuses_a_write_ends_with_status_1_and_the_lines_at_rest(self):
        # /dev/full takes no byte: named by --output, or standard output sent there by the shell.
        if not os.path.exists("/dev/full"):
            self.skipTest("no /dev/full here")
        cases = [
            (("--output", "/dev/full"), None, "/dev/full"),
            (("--format", "raw"), "exec >/dev/full", "standard output"),
            (("--format", "raw", "--count", "2", "--output", "-"), "exec >/dev/full", "standard output"),
        ]
        for arguments, prefix, name in cases:
            with self.subTest(arguments=arguments):
                if os.path.exists(self.log_path):
                    os.remove(self.log_path)
                status, _, stderr = self.record("--timebase", "10", *arguments, shell_prefix=prefix)
                self.assertEqual(status, 1, stderr)
                self.assertEqual(stderr.splitlines()[-1],
                                 f"valomer-record: cannot write {name}: No space left on device")
                calls = LineLog.calls(LineLog(self.log_path).events)
                self.assertEqual(calls[-6:], unloading(calls[0][1]), "the lines at rest, the port given back")
                self.assertEqual(calls.count(("rts", 1)), SAMPLES[10] + 1,
                                 "one record's conversions: the run ended at its write")

    def test_numbered_records_leave_a_file_of_the_name_itself_alone(self):
        # With --count above 1 the numbered files are written, never r.csv itself: a read-only
        # r.csv there is no reason to refuse the run.
        target = os.path.join(self.workdir, "r.csv")
        with open(target, "w") as older:
            older.write("an older record\n")
        os.chmod(target, 0o444)
        user = None
        if os.geteuid() == 0:
            user = 65534  # root may write any file: the user who may not is the case
            os.chmod(self.workdir, 0o777)
            os.chmod(self.device, 0o666)
        status, stdout, stderr = self.record("--timebase", "10", "--count", "2", "--output", "r.csv",
                                             user=user)
        self.assertEqual((status, stdout), (0, b""), stderr)
        with open(target) as text:
            self.assertEqual(text.read(), "an older record\n")
        for name in ("r-1.csv", "r-2.csv"):
            with open(os.path.join(self.workdir, name)) as text:
                (_, rows), = csv_blocks(text.read())
            self.assertEqual(len(rows), SAMPLES[10])

    def test_a_file_size_limit_is_a_write_error_with_the_lines_at_rest_and_no_file(self):
        # ulimit -f 20: a 200 ms/div record (some 55 kB of CSV) cannot be written. The line log
        # grows past the limit too, so it goes into a FIFO, which no size limit applies to.
        target = os.path.join(self.workdir, "r.csv")
        fifo = self.log_path
        os.mkfifo(fifo)
        reader = FifoReader(fifo)
        try:
            status, stdout, stderr = self.record("--timebase", "200", "--output", "r.csv",
                                                 shell_prefix="ulimit -f 20")
        finally:
            log = reader.stop()
        self.assertEqual((status, stdout), (1, b""), stderr)
        self.assertEqual(stderr.splitlines()[-1], "valomer-record: cannot write r.csv: File too large")
        self.assertEqual(sorted(os.listdir(self.workdir)), ["lines.log", "ttyFAKE0"],
                         "neither the file nor a temporary one is left")
        os.remove(fifo)
        with open(self.log_path, "wb") as copy:
            copy.write(log)
        self.assertEqual(len(split_cycles(self.line_calls()[5:-5])), SAMPLES[200] + 1,
                         "the whole record was taken")
        calls = LineLog.calls(LineLog(self.log_path).events)
        self.assertEqual(calls[-6:], unloading(calls[0][1]), "the lines at rest, the port given back")
        self.assertFalse(os.path.exists(target))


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
             [f"valomer-record: {com2}: No such file or directory",
              f"valomer-record: {com1}: No such file or directory",
              "valomer-record: neither COM2 nor COM1 is available"]),
            (("--port", "COM1"), {},
             [f"valomer-record: {com1}: No such file or directory",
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
                         [f"valomer-record: {self.device}: Resource temporarily unavailable "
                          "(the port is held by another program)",
                          "valomer-record: COM2 not available"])
        self.assertEqual([c for c in self.line_calls() if c[0] not in ("open", "close")], [],
                         "no line of a port that did not open is touched")

    def test_a_bad_option_names_itself_escaped_and_touches_no_port(self):
        # What the user typed comes back on one line, its control bytes escaped: no forged second
        # line, no escape sequence for the terminal.
        cases = [
            (("--timebase", "30"), "--timebase takes 200, 100, 50, 20 or 10 (ms/div), not '30'"),
            (("--port", "COM1\nvalomer-record: forged"),
             "--port takes COM1 or COM2, not 'COM1\\nvalomer-record: forged'"),
            (("--format", "\x1b[2Jraw"), "--format takes csv or raw, not '\\x1b[2Jraw'"),
            (("--bogus\r",), "unknown option '--bogus\\r'"),
        ]
        for arguments, line in cases:
            with self.subTest(arguments=arguments):
                status, stdout, stderr = self.record(*arguments)
                self.assertEqual((status, stdout), (2, b""))
                self.assertEqual(stderr.split("\n"),
                                 [f"valomer-record: {line}",
                                  "valomer-record: Try 'valomer-record --help' for more information.",
                                  ""])
                self.assertEqual(self.line_calls(), [])

    def test_the_lines_of_a_record_taken_late_are_the_recorders_too(self):
        """The lines that come while a record is taken, from the timing layer (the realtime
        class refused) and the scope's (samples started late), name valomer-record like the
        port's reasons above; no line names the window."""
        slow = f"sim:wave=dc,offset={LEVEL},latency_us=10"  # every conversion outlasts its slot
        cases = [("a port too slow for the slots", {}, " samples started late, worst ")]
        if os.geteuid() == 0 and resource.getrlimit(resource.RLIMIT_RTPRIO)[0] == 0:
            # An unprivileged user, with no RealtimeKit to ask: the realtime class is refused.
            os.chmod(self.workdir, 0o777)
            os.chmod(self.device, 0o666)
            no_bus = {"DBUS_SYSTEM_BUS_ADDRESS": "unix:path=" + self.missing_port("bus")}
            cases.append(("the realtime class refused as well", {"user": 65534, "extra": no_bus},
                          "; the run goes on at the normal class"))
        for name, options, said in cases:
            with self.subTest(name):
                if os.path.exists(self.log_path):
                    os.remove(self.log_path)  # the next run's user writes a log of its own
                status, _, stderr = self.record("--timebase", "10", signal_spec=slow, **options)
                self.assertEqual(status, 0, stderr)
                lines = stderr.splitlines()
                self.assertTrue(any(said in line for line in lines), stderr)
                for line in lines:
                    self.assertTrue(line.startswith("valomer-record: "), line)

    def test_a_simulated_line_call_beyond_100_ms_is_refused(self):
        environment = dict(os.environ, VALOMER_COM1="", VALOMER_COM2="sim:latency_us=1e9")
        environment.pop("LD_PRELOAD", None)
        result = subprocess.run([need("VALOMER_E2E_RECORDER"), "--port", "COM2"], env=environment,
                                capture_output=True, timeout=WAIT_SECONDS)
        self.assertEqual((result.returncode, result.stdout), (3, b""))
        self.assertEqual(result.stderr.decode().splitlines(),
                         ["valomer-record: COM2 (simulated): field 'latency_us': '1e9' is above 100000 "
                          "(100 ms a line call)",
                          "valomer-record: COM2 not available"])

if __name__ == "__main__":
    unittest.main()
