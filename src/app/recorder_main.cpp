// valomer-record: takes records from the converter module on the command line, with the
// window's own schedule and line sequence, and writes them as CSV or raw bytes. No window, no
// Qt: it stands on the scope layer alone.

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "diagnostics.h"
#include "running_mark.h"
#include "recorder_log.h"
#include "recorder_options.h"
#include "recorder_platform.h"
#include "recorder_run.h"
#include "stop_signals.h"
#include "system_destination.h"
#include "system_text.h"

namespace {

using namespace valomer::app;
namespace base = valomer::base;

constexpr std::string_view kProgram = "Valomer-record " VALOMER_VERSION;

int ExitStatusOf(RunOutcome outcome) {
  switch (outcome) {
    case RunOutcome::Done:
      return kExitOk;
    case RunOutcome::PortUnavailable:
      return kExitPortUnavailable;
    case RunOutcome::WriteFailed:
      return kExitWriteFailed;
    case RunOutcome::TriggerTimeout:
      return kExitTriggerTimeout;
    case RunOutcome::RecordFailed:
      return kExitRecordFailed;
    case RunOutcome::Stopped:
      break;
  }
  return kExitSignalBase + base::StopSignal();
}

}  // namespace

int main(int argc, char* argv[]) {
  // Every line on stderr is the recorder's, the port's and the realtime class's too.
  base::SetDiagnosticsSink({"valomer-record", stderr});
  // Windows: the installer waits for the recorder to end rather than replace half its files.
  base::MarkProgramRunning();
  // UTF-8 whatever the console's code page: an output named "ž.csv" or "Иван.csv" is that file.
  const std::vector<std::string> given = base::ProgramArguments(argc, argv);
  const std::vector<std::string_view> arguments(given.begin(), given.end());
  const ParsedCommandLine parsed = ParseRecorderOptions(arguments);
  switch (parsed.action) {
    case ParsedCommandLine::Action::Help:
      std::fputs(UsageText().c_str(), stdout);
      return std::fflush(stdout) == 0 ? kExitOk : kExitWriteFailed;
    case ParsedCommandLine::Action::Version:
      std::printf("%.*s\n", static_cast<int>(kProgram.size()), kProgram.data());
      return std::fflush(stdout) == 0 ? kExitOk : kExitWriteFailed;
    case ParsedCommandLine::Action::Refuse:
      base::Diagnose(parsed.error);
      base::Diagnose(UsageHint());
      return kExitBadOption;
    case ParsedCommandLine::Action::Record:
      break;
  }
  // SIGHUP, SIGINT and SIGTERM stop the run within a sample, with the lines at rest; a second
  // one of the same kind ends the program at once, in case a port call hangs.
  const base::StopSignals stopSignals({.notifyDescriptor = -1, .secondEndsAtOnce = true});
  base::MakeFileSizeLimitAWriteError();
  PrepareOutput();
  if (parsed.options.checkAdapter) {
    return ExitStatusOf(RunAdapterCheck(parsed.options, base::StopRequested(), stdout, stderr));
  }
  SystemDestination destination;
  if (parsed.options.logIntervalMs) {
    return ExitStatusOf(RunLogRecorder(parsed.options, std::string(kProgram), destination, base::StopRequested(), stderr));
  }
  RecordWriter writer(parsed.options, std::string(kProgram), destination);
  return ExitStatusOf(RunRecorder(parsed.options, writer, base::StopRequested(), stderr));
}
