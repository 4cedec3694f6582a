"""valomer-record on a trigger, on the fake UART: a square wave's edge at a tenth of each record
(the record being the conversions just before and after the edge, on one run of conversion
cycles from the wait into the record), a time-out that takes no record, and a signal during the
wait. No X server."""

import os
import signal
import time
import unittest

from e2e_support import split_cycles, take_on_time
from test_recorder import RecorderTestCase, csv_blocks

SQUARE = "sim:wave=square,freq=2"  # 28 for half a period, then 228: an edge every 0.25 s


def edges(values, rising):
    """The indices of the samples past 128 on the edge, each after one on the other side."""
    return [i for i in range(1, len(values))
            if ((values[i - 1] < 128 <= values[i]) if rising
                else (values[i - 1] > 128 >= values[i]))]


class TriggerTest(RecorderTestCase):
    def test_a_square_waves_edge_stands_at_a_tenth(self):
        for edge, timebase, count in (("rising", "10", 3), ("falling", "20", 2)):
            with self.subTest(edge=edge, timebase=timebase):
                if os.path.exists(self.log_path):
                    os.remove(self.log_path)
                status, stdout, stderr = self.record("--timebase", timebase, "--count", str(count),
                                                     "--trigger", f"{edge}:128",
                                                     "--trigger-timeout", "5", signal_spec=SQUARE)
                self.assertEqual(status, 0, stderr)
                blocks = csv_blocks(stdout.decode())
                self.assertEqual(len(blocks), count)
                samples = 550 if timebase == "10" else 1100

                # The line log: each capture's conversion cycles, the wait's and the record's
                # in one run; the record is the last `samples` of them.
                calls = self.line_calls()[4:-4]
                captures = []
                while calls:
                    end = calls.index(("brk", 0))
                    captures.append(split_cycles(calls[1:end]))
                    calls = calls[end + 1:]
                    if calls:
                        calls = calls[1:]
                self.assertEqual(len(captures), count)
                for (comments, rows), cycles in zip(blocks, captures):
                    values = [value for _, value, _ in rows]
                    # The trigger's line closes the header, right after the lateness figures.
                    self.assertEqual(comments[-1], f"# trigger: {edge} 128")
                    self.assertTrue(comments[-2].startswith("# worst lateness: "), comments)
                    # The starts count from where sample 1's slot begins, as without a trigger:
                    # none before its own slot, sample 1 within its slot unless it ran late.
                    starts = [float(start) for _, _, start in rows]
                    self.assertTrue(all(start >= float(slot) for (slot, _, _), start in zip(rows, starts)),
                                    rows[:3])
                    self.assertEqual(starts, sorted(starts))
                    self.assertEqual(len(values), samples)
                    self.assertEqual(values, cycles[-samples:], "the record is the last conversions")
                    self.assertGreater(len(cycles), samples + 1, "the wait took conversions")
                    found = edges(values, edge == "rising")
                    self.assertTrue(found, "an edge in the record")
                    self.assertLessEqual(abs(found[0] - samples // 10), 1)
                    # It is the first edge of the capture once a tenth of a record was taken.
                    taken = cycles[1:]  # the first conversion is thrown away
                    first = [i for i in edges(taken, edge == "rising") if i >= samples // 10][0]
                    self.assertEqual(first, len(taken) - samples + found[0])

    def test_ten_of_ten_records_on_the_simulated_module(self):
        """The simulated module inside the recorder (no fake UART): the rising edge of a 2 Hz
        square at level 128 is sample count / 10 + 1 of each of ten records in a row."""
        def ten_records():
            status, stdout, stderr = self.record("--timebase", "10", "--count", "10",
                                                 "--trigger", "rising:128", "--trigger-timeout", "5",
                                                 com2=SQUARE)
            self.assertEqual(status, 0, stderr)
            blocks = csv_blocks(stdout.decode())
            self.assertEqual(len(blocks), 10)
            firsts = [edges([v for _, v, _ in rows], True)[:1] for _, rows in blocks]
            # A record that the machine held up (its header counts late samples) may have caught
            # an earlier edge in its tenth before the trigger: the square moved on under it.
            held = [f"record {number}: {comment}" for number, ((comments, _), first)
                    in enumerate(zip(blocks, firsts), 1) for comment in comments
                    if first != [55] and comment.startswith("# late samples: ")
                    and comment != "# late samples: 0"]
            return firsts, "; ".join(held) or None
        self.assertEqual(take_on_time(self, ten_records), [[55]] * 10)

    def test_a_time_out_takes_no_record_and_puts_the_lines_at_rest(self):
        began = time.monotonic()
        status, stdout, stderr = self.record("--timebase", "10", "--trigger", "rising:128",
                                             "--trigger-timeout", "0.5",
                                             signal_spec="sim:wave=dc,offset=77")
        took = time.monotonic() - began
        self.assertEqual(status, 4, stderr)
        self.assertEqual(stdout, b"")
        self.assertIn("valomer-record: trigger rising 128: no edge within 0.5 s; no record taken",
                      stderr)
        self.assertGreaterEqual(took, 0.5)
        calls = self.line_calls()
        self.assertEqual(calls[-5:], [("brk", 0), ("brk", 0), ("rts", 0), ("dtr", 0),
                                      ("close", calls[0][1])])
        # The wait ran on the schedule: about 2500 conversions in 0.5 s.
        cycles = split_cycles(calls[5:-5])
        self.assertGreater(len(cycles), 2000)
        self.assertLessEqual(len(cycles), 2502)

    def test_a_signal_during_the_wait_puts_the_lines_at_rest(self):
        for number, status in ((signal.SIGINT, 130), (signal.SIGTERM, 143), (signal.SIGHUP, 129)):
            with self.subTest(signal=number.name):
                self.signalled_run(number, status, ("--trigger", "falling:128"),
                                   "sim:wave=dc,offset=77", 0.3)
                self.assertEqual(sorted(os.listdir(self.workdir)), ["lines.log", "ttyFAKE0"])


if __name__ == "__main__":
    unittest.main()
