#pragma once
// One run of the recorder on the port's lines, in the order the window uses them:
//
//   open the output                       before the port: one that cannot be written (a
//                                         folder, say) ends the run with the port untouched
//   open the port (the named one, or COM2 and else COM1, as the window starts)
//   RTS, DTR cleared                      as the window's port selection leaves a new port
//   TXD break on                          the power switch: the module supplied
//   N times: TakeRecord                   the Start button's record, the same schedule; it
//                                         ends with the break off, so
//            TXD break on again           between records, the module kept on
//   TXD, RTS, DTR cleared, port closed    the window's shutdown
//
// The realtime class is held for the whole run: asked for by the first record, given back
// before the last record is written (or on any way out), so that RealtimeKit's limit on
// requests does not leave a long --count run at the normal class after a few seconds.
//
// Records 1 .. N-1 are written while the module stays on; the last one after the lines are at
// rest. With a trigger, each TakeRecord waits for its edge first (on the same schedule, in the
// same realtime stretch). A stop request (a signal) is looked at before each sample and between records: the
// record in progress is dropped, the lines go to rest as after a whole run.

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <string>

#include "recorder_output.h"
#include "recorder_options.h"

namespace valomer::app {

// TriggerTimeout: the trigger's edge did not come within its time-out; the records before are
// written, the lines at rest. RecordFailed: the port's device could not take a record (it said
// why in its own line); the records before are written, the lines at rest.
enum class RunOutcome { Done, Stopped, PortUnavailable, WriteFailed, TriggerTimeout, RecordFailed };

// Messages go to `diagnostics` (standard error), one line each, beginning "valomer-record: ".
RunOutcome RunRecorder(const RecorderOptions& options, RecordWriter& writer,
                       const std::atomic<bool>& stop, std::FILE* diagnostics);

// The check's length: three seconds of the chip's rate, longer than the longest record's
// stream, so that a chip that keeps a record's time keeps the check's.
inline constexpr std::size_t kAdapterCheckBytes = 375'000;

// --check-adapter: opens the port as a record would (the named one, or COM2 and else COM1) and,
// where it is of the streaming kind, runs the loop-back check and prints its figures on
// `out` in one line; on any other port one line that the check needs an FTDI adapter's port.
// Done when it passed, RecordFailed when it did not, PortUnavailable for a port that did not
// open or cannot stream. The lines at rest afterwards.
RunOutcome RunAdapterCheck(const RecorderOptions& options, const std::atomic<bool>& stop, std::FILE* out,
                           std::FILE* diagnostics);

// The warning after a record some of whose samples started late, or nothing when none did.
std::string LatenessWarning(int index, int count, const scope::Record& record);

// The line --stats writes after a record: its measurements (scope::MeasurementsLine).
std::string StatsLine(int index, int count, const scope::Record& record);

}  // namespace valomer::app
