"""The README's three ways of reading a record in Python (the csv module, numpy, pandas), run as
they stand there on a record that valomer-record wrote from the simulated module: each gives
every sample with the time it was taken (started_ms). On a port too slow for the 0.2 ms slots
those times stretch far past the nominal 109.8 ms; on schedule they are the grid. The time_ms
column is the grid either way. No X server."""

import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

from e2e_support import assert_port_variables_safe, need

README = os.path.join(os.path.dirname(__file__), "..", "..", "README.md")
READERS = ("Python's own `csv` module", "numpy", "pandas")


def readme_snippets():
    """The indented code blocks of the README's section on reading a record, by reader."""
    with open(README, encoding="utf-8") as readme:
        text = readme.read()
    section = text.split("### Reading a record in Python", 1)[1].split("\n#", 1)[0]
    snippets = {}
    for reader in READERS:
        after = section.split(f"With {reader}", 1)[1].split(":\n\n", 1)[1]
        lines = []
        for line in after.split("\n"):
            if line.startswith("    ") or (not line and lines):
                lines.append(line[4:])
            else:
                break
        snippets[reader] = "\n".join(lines).strip() + "\n"
    return snippets


def python_with(*modules):
    """An interpreter that has the modules: this one, or Debian's own (python3-numpy and
    python3-pandas are Debian's packages; CTest may run another Python)."""
    probe = "import " + ", ".join(modules)
    for interpreter in (sys.executable, "/usr/bin/python3"):
        if shutil.which(interpreter) and subprocess.run([interpreter, "-c", probe], capture_output=True,
                                                        timeout=60).returncode == 0:
            return interpreter
    raise AssertionError(f"no Python with {', '.join(modules)}: "
                         "apt-get install python3-numpy python3-pandas (scripts/install-deps.sh test)")


class RecordReadersTest(unittest.TestCase):
    def setUp(self):
        assert_port_variables_safe(os.environ)
        self.workdir = tempfile.mkdtemp(prefix="valomer-e2e-readers-")
        self.addCleanup(shutil.rmtree, self.workdir, True)

    def record(self, signal_spec):
        environment = dict(os.environ, VALOMER_COM2=signal_spec,
                           VALOMER_COM1=os.path.join(self.workdir, "no-such-port", "COM1"))
        assert_port_variables_safe(environment)
        result = subprocess.run([need("VALOMER_E2E_RECORDER"), "--timebase", "10", "--output", "r.csv"],
                                env=environment, cwd=self.workdir, stdin=subprocess.DEVNULL,
                                capture_output=True, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr.decode(errors="replace"))
        with open(os.path.join(self.workdir, "r.csv"), encoding="ascii") as text:
            return text.read()

    def read_with(self, reader, snippet):
        """What the README's snippet gives: its starts and values, as plain lists."""
        modules = {"numpy": ("numpy",), "pandas": ("pandas",)}.get(reader, ("csv",))
        program = snippet + "import json\nprint(json.dumps([[float(t) for t in started], [int(v) for v in values]]))\n"
        result = subprocess.run([python_with(*modules), "-c", program], cwd=self.workdir,
                                capture_output=True, timeout=60)
        self.assertEqual(result.returncode, 0, f"{reader}: {result.stderr.decode(errors='replace')}")
        return json.loads(result.stdout)

    def test_each_reader_gives_the_times_the_samples_were_taken(self):
        snippets = readme_snippets()
        self.assertEqual(sorted(snippets), sorted(READERS))
        for signal_spec, stretched in (("sim:wave=saw,freq=20,latency_us=20", True),
                                       ("sim:wave=saw,freq=20", False)):
            with self.subTest(signal=signal_spec):
                text = self.record(signal_spec)
                lines = text.splitlines()
                rows = [line.split(",") for line in lines[lines.index("time_ms,value,started_ms") + 1:]]
                self.assertEqual(len(rows), 550)
                self.assertTrue(all(len(row) == 3 for row in rows), rows[:3])
                # The slots, late or not: the 0.2 ms grid to a tenth.
                self.assertEqual([slot for slot, _, _ in rows], [f"{n // 5}.{n % 5 * 2}" for n in range(550)])
                self.assertTrue(all(re.fullmatch(r"\d+\.\d{3}", s) for _, _, s in rows), rows[:3])
                expected = [[float(s) for _, _, s in rows], [int(v) for _, v, _ in rows]]
                for reader, snippet in snippets.items():
                    with self.subTest(reader=reader):
                        self.assertEqual(self.read_with(reader, snippet), expected)
                times = expected[0]
                self.assertEqual(times, sorted(times))
                # Each sample no earlier than its slot, and the header's lateness figures are
                # those of the times: a sample 0.2 ms or more behind its slot is a late one. (How
                # many are late depends on the machine's load; that the figures agree does not.)
                behind = [t - 0.2 * n for n, t in enumerate(times)]
                self.assertGreaterEqual(min(behind[1:]), -0.0005)
                late = int(re.search(r"^# late samples: (\d+)$", text, re.M).group(1))
                worst = float(re.search(r"^# worst lateness: (\d+\.\d{3}) ms$", text, re.M).group(1))
                self.assertLessEqual(sum(1 for b in behind[1:] if b >= 0.2005), late)
                self.assertGreaterEqual(sum(1 for b in behind[1:] if b >= 0.1995), late)
                self.assertAlmostEqual(max(behind[1:]), worst, delta=0.0015)
                if stretched:
                    # 26 line calls of 20 us a conversion: each sample 0.52 ms after the one before.
                    self.assertGreater(times[-1], 549 * 0.5)
                    self.assertGreater(late, 500)
                else:
                    # On schedule a sample reads as its slot to the microsecond.
                    for n, t in enumerate(times[1:], 1):
                        if behind[n] < 0.0004:
                            self.assertEqual(f"{t:.3f}", f"{0.2 * n:.3f}")


if __name__ == "__main__":
    unittest.main()
