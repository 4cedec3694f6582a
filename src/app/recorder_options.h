#pragma once
// The recorder's command line, read by a pure function so that every accepted and refused form
// can be tested without taking a record.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "time_bases.h"
#include "trigger.h"

namespace valomer::app {

// Exit statuses of valomer-record, as its --help and man page list them.
enum ExitStatus : int {
  kExitOk = 0,
  kExitWriteFailed = 1,     // the output could not be written (the file, or standard output)
  kExitBadOption = 2,       // the command line was not understood
  kExitPortUnavailable = 3, // the port (or, without --port, both ports) did not open
  kExitTriggerTimeout = 4,  // the trigger's edge did not come within --trigger-timeout
  kExitRecordFailed = 5,    // the port's device failed a record (an FTDI adapter pulled out), or
                            // failed --check-adapter
  // Ended by a signal: 128 + its number, as the shell reports a process the signal killed
  // (129 for a hang-up, 130 for Ctrl+C, 143 for SIGTERM).
  kExitSignalBase = 128,
};

enum class RecordFormat { Csv, Raw };

struct RecorderOptions {
  std::string port;          // "COM1" or "COM2"; empty: COM2, else COM1, as the window starts
  int msPerDivision = scope::TimeBaseOf(1).MsPerDivision();  // one of the time bases' figures
  std::string output;        // empty or "-": standard output
  RecordFormat format = RecordFormat::Csv;
  int count = 1;             // records in a row, 1 or more
  scope::Trigger trigger;    // off: each record at once; its timeoutS 0: wait until stopped
  bool stats = false;        // --stats: each record's measurements on standard error
  // --interval: a log instead of records, one sample every so many ms (1 to 60000); with
  // --duration, that many ms of it (the samples due before its end), else until a signal.
  std::optional<int> logIntervalMs;
  std::optional<std::int64_t> logDurationMs;
  // --check-adapter: no record; the FTDI adapter on the port, with DTR jumpered to DSR, checked
  // for whether it keeps time.
  bool checkAdapter = false;
};

struct ParsedCommandLine {
  enum class Action { Record, Help, Version, Refuse };
  Action action = Action::Record;
  RecorderOptions options;
  std::string error;  // Refuse: what was wrong, one line without the program's name
};

// The largest --count: a day of the longest records is about 39,000, so this only stops a
// mistyped number from meaning "forever".
inline constexpr int kMaxCount = 1'000'000;
// The longest --trigger-timeout, in seconds: a day.
inline constexpr double kMaxTriggerTimeoutS = 86'400.0;

// The longest --duration, in ms: a year, so that a mistyped number does not mean "forever"
// (without --duration a log runs until it is stopped).
inline constexpr std::int64_t kMaxLogDurationMs = 366LL * 24 * 3'600'000;

// `arguments` without the program name, read left to right. Options may be given as
// "--name value" or "--name=value" (--stats takes no value); each may appear once. --help (-h) and --version end the
// reading where they stand: what came before them must be good, what follows is not looked at.
ParsedCommandLine ParseRecorderOptions(std::span<const std::string_view> arguments);

// The --help text, ending in a newline.
std::string UsageText();
// The help's parts that each platform says in its own terms (recorder_help_linux.cpp,
// recorder_help_windows.cpp): the ports by example, the settings file and the default ports,
// and how a stop comes; then the exit statuses of the stops. Each ends in a newline.
std::string PortsAndStopsHelp();
std::string StopStatusesHelp();
// The one-line hint after a refused command line.
std::string UsageHint();

}  // namespace valomer::app
