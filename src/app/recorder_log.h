#pragma once
// The recorder's log (--interval): one file of single conversions, written as they are taken.
//
//   open the output                       before the port, as for records: a folder, a folder
//                                         that does not exist, a file the user may not write is
//                                         refused with the port untouched
//   open the port (the named one, or COM2 and else COM1)
//   RTS, DTR cleared, TXD break on        as for records
//   scope::RunLog                         until --duration is over, a signal or a failed write
//   TXD, RTS, DTR cleared, port closed
//
// Unlike a record, a regular file is written in place, line by line (emptied first when it was
// there), not through a temporary file renamed at the end: a log killed after hours keeps every
// sample flushed up to then. Flushing also makes the file durable (fsync), so a power cut loses
// at most the last second. A stream (standard output, a FIFO, a device) gets each line at once.

#include <atomic>
#include <cstdio>

#include "recorder_options.h"
#include "recorder_run.h"
#include "system_destination.h"

namespace valomer::app {

// `destination` classifies what --output names and writes streams; files are the log's own.
RunOutcome RunLogRecorder(const RecorderOptions& options, const std::string& program,
                          SystemDestination& destination, const std::atomic<bool>& stop, std::FILE* diagnostics);

}  // namespace valomer::app
