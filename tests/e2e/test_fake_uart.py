"""The fake UART on its own: the e2e tests of the program are only as good as the port it
stands in for. Each case drives it from a separate process through the C library."""

import os
import subprocess
import sys
import tempfile
import termios
import unittest

from e2e_support import LineLog, assert_port_variables_safe, held_port, need
from wine_support import PseudoTerminal, wine_line_calls

DRIVER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "uart_driver.py")


class FakeUartTest(unittest.TestCase):
    def setUp(self):
        assert_port_variables_safe(os.environ)
        self.workdir = tempfile.TemporaryDirectory(prefix="valomer-fake-uart-")
        self.addCleanup(self.workdir.cleanup)
        self.device = os.path.join(self.workdir.name, "ttyFAKE0")
        self.log_path = os.path.join(self.workdir.name, "lines.log")
        open(self.device, "w").close()

    def drive(self, *actions, signal_spec="sim:wave=dc,offset=77", path=None):
        environment = {**os.environ, "LD_PRELOAD": need("VALOMER_E2E_FAKE_UART"),
                       "VALOMER_FAKE_UART_PATH": self.device,
                       "VALOMER_FAKE_UART_SIGNAL": signal_spec,
                       "VALOMER_FAKE_UART_LOG": self.log_path}
        result = subprocess.run([sys.executable, DRIVER, path or self.device, *actions],
                                env=environment, capture_output=True, timeout=30)
        self.assertEqual(result.returncode, 0, result.stderr.decode(errors="replace"))
        return result.stdout.decode().split()

    def test_conversion_reads_the_signal_only_while_supplied(self):
        rest = ["open", "dtr0", "rts0"]
        cases = [  # signal, supply, value read
            ("sim:wave=dc,offset=0", "brk1", 0),
            ("sim:wave=dc,offset=77", "brk1", 77),
            ("sim:wave=dc,offset=170", "brk1", 170),
            ("sim:wave=dc,offset=255", "brk1", 255),
            ("sim:wave=dc,offset=255", "brk0", 0),  # no break on TXD: an unsupplied module
        ]
        for signal_spec, supply, value in cases:
            with self.subTest(signal=signal_spec, supply=supply):
                self.assertEqual(self.drive(*rest, supply, "convert", "convert",
                                            signal_spec=signal_spec), [str(value)] * 2)

    def test_open_raises_dtr_and_rts_like_a_serial_driver(self):
        raised = termios.TIOCM_DTR | termios.TIOCM_RTS
        self.assertEqual(self.drive("open", "lines", "dtr0", "lines", "rts0", "lines"),
                         [str(raised), str(termios.TIOCM_RTS), "0"])

    def test_log_records_every_line_call_in_order(self):
        self.drive("open", "dtr0", "rts0", "brk1", "convert", "brk0", "close")
        calls = LineLog.calls(LineLog(self.log_path).events)
        opened = calls[0]
        self.assertEqual(opened[0], "open")
        bits = [int(b) for b in format(77, "08b")]
        cycle = [("rts", 1), ("rts", 0)]
        for bit in bits:
            cycle += [("dsr", bit), ("dtr", 1), ("dtr", 0)]
        self.assertEqual(calls[1:], [("dtr", 0), ("rts", 0), ("brk", 1)] + cycle +
                         [("brk", 0), ("close", opened[1])])

    def test_log_survives_an_exit_without_close(self):
        self.drive("open", "brk1", "exit")
        self.assertEqual([kind for _, kind, _ in LineLog(self.log_path).events], ["open", "brk"])

    def test_only_the_device_file_is_a_terminal(self):
        other = os.path.join(self.workdir.name, "plain")
        open(other, "w").close()
        self.assertEqual(self.drive("open", "isatty"), ["1"])
        self.assertEqual(self.drive("open", "isatty", path=other), ["0"])

    def test_a_copied_descriptor_is_the_same_port(self):
        # The supply set through the copy holds after the copy is closed, since the original
        # descriptor keeps the port open; the port closes only with its last descriptor.
        self.assertEqual(self.drive("open", "dtr0", "rts0", "dup", "brk1", "close", "convert",
                                    "close"), ["77"])
        kinds = [kind for _, kind, _ in LineLog(self.log_path).events]
        self.assertEqual(kinds.count("close"), 2)

    def test_a_held_port_refuses_a_second_lock(self):
        self.assertEqual(self.drive("open", "lock"), ["0"])
        with held_port(self.device):
            self.assertEqual(self.drive("open", "lock"), ["EAGAIN"])


class FakeTerminalTest(unittest.TestCase):
    """The fake UART on a pseudo-terminal known by its device number, as under Wine: descriptors
    that reach the process any way at all, taken over at their first line request."""

    def setUp(self):
        self.workdir = tempfile.TemporaryDirectory(prefix="valomer-fake-uart-")
        self.addCleanup(self.workdir.cleanup)
        self.log_path = os.path.join(self.workdir.name, "lines.log")
        self.terminal = PseudoTerminal()
        self.addCleanup(self.terminal.close)
        self.other = PseudoTerminal()
        self.addCleanup(self.other.close)

    def drive(self, *actions, path=None, inherit=None):
        environment = {**os.environ, "LD_PRELOAD": need("VALOMER_E2E_FAKE_UART"),
                       "VALOMER_FAKE_UART_RDEV": self.terminal.device_number,
                       "VALOMER_FAKE_UART_SIGNAL": "sim:wave=dc,offset=77",
                       "VALOMER_FAKE_UART_LOG": self.log_path}
        environment.pop("VALOMER_FAKE_UART_PATH", None)
        result = subprocess.run([sys.executable, DRIVER, path or self.terminal.path, *actions],
                                env=environment, capture_output=True, timeout=30,
                                pass_fds=(inherit,) if inherit is not None else ())
        self.assertEqual(result.returncode, 0, result.stderr.decode(errors="replace"))
        return result.stdout.decode().split()

    def calls(self):
        return LineLog.calls(LineLog(self.log_path).events)

    def test_a_descriptor_that_the_process_never_opened(self):
        # As Wine's server hands it over: opened elsewhere, another number here.
        slave = os.open(self.terminal.path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        self.addCleanup(os.close, slave)
        inherited = os.dup2(slave, 40, inheritable=True)
        self.addCleanup(os.close, inherited)
        self.assertEqual(self.drive(f"inherited:{inherited}", "dtr0", "rts0", "brk1", "convert",
                                    "close", inherit=inherited), ["77"])
        calls = self.calls()
        self.assertEqual(calls[:4], [("open", inherited), ("dtr", 0), ("rts", 0), ("brk", 1)])
        self.assertEqual(calls[-1], ("close", inherited))

    def test_only_line_requests_take_the_terminal_over(self):
        # Wine's server opens the port and reads its settings to see a terminal: the real one
        # answers, and the port is not taken.
        self.assertEqual(self.drive("open", "settings", "isatty", "close"), ["0", "1"])
        self.assertEqual(self.calls(), [])
        # Another terminal is no port: its line requests fail as a pseudo-terminal's do.
        self.assertIn(self.drive("open", "lines", path=self.other.path)[0], ("ENOTTY", "EINVAL"))
        self.assertEqual(self.calls(), [])

    def test_wines_read_and_write_back_is_one_line_call(self):
        self.drive("open", "wine-rts0", "wine-dtr0", "wine-dtr0", "wine-rts1", "dsr", "wine-rts0",
                   "close")
        calls = self.calls()
        self.assertEqual([kind for kind, _ in calls].count("mset"), 5)
        self.assertEqual(wine_line_calls(calls), [
            ("open", calls[0][1]), ("rts", 0), ("dtr", 0), ("dtr|rts", (0, 0)), ("rts", 1),
            ("dsr", 0), ("rts", 0), ("close", calls[0][1])])


if __name__ == "__main__":
    unittest.main()
