#include "recorder_run.h"

#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <vector>

#include "bitbang_stream.h"
#include "capture_schedule.h"
#include "failure_report.h"
#include "late_samples.h"
#include "measurements.h"
#include "module1.h"
#include "module2.h"
#include "record.h"
#include "system_text.h"
#include "time_bases.h"

namespace valomer::app {

namespace {

// Opens the named port, or COM2 and else COM1. The opened name; nothing when none opened (the
// link layer has then written the reason for each port to standard error).
std::optional<std::string> OpenModulePort(const std::string& port, std::FILE* diagnostics) {
  if (!port.empty()) {
    if (Module1::OpenPort(port) != 0) return port;
    base::WriteText(diagnostics, "valomer-record: " + port + " not available\n");
    return std::nullopt;
  }
  if (Module1::OpenPort("COM2") != 0) return "COM2";
  if (Module1::OpenPort("COM1") != 0) return "COM1";
  base::WriteText(diagnostics, "valomer-record: neither COM2 nor COM1 is available\n");
  return std::nullopt;
}

// The reader of a pipe that went away has all it wanted: no message for that. The name is the
// user's and may hold any byte: it is printed escaped, on one line.
void ReportWriteFailure(const WriteFailure& failure, std::FILE* diagnostics) {
  if (failure.closedPipe) return;
  base::WriteText(diagnostics,
                    "valomer-record: cannot write " + link::PrintablePath(failure.where) + ": " + failure.reason + "\n");
}

void PutLinesAtRest() {
  Module1::SetTxd(0);
  Module1::SetRts(0);
  Module1::SetDtr(0);
  Module1::ClosePort();
}

// Why TakeOne gave no record.
enum class NoRecord { Stopped, TimedOut, Failed };

// One record; nothing when a stop request cut it short, the trigger's edge did not come or the
// port's device failed it (`why` says which).
std::optional<scope::Record> TakeOne(scope::RealtimeHold& realtime, const RecorderOptions& options,
                                     const std::string& port, const std::atomic<bool>& stop, NoRecord& why) {
  // The parser lets no other time base through.
  const int length = scope::TimeBaseOf(scope::TimeBaseIndexAt(options.msPerDivision).value_or(1)).recordLength;
  // Index 0 stays unused, as in the window's store: TakeRecord fills 1 .. length.
  std::vector<std::int16_t> store(static_cast<std::size_t>(length) + 1, 0);
  std::vector<double> starts(store.size(), 0.0);
  const auto takenAt = std::chrono::system_clock::now();
  const scope::ScheduleOutcome outcome = scope::TakeRecord(realtime, store, length, &stop, options.trigger, starts);
  why = outcome.failed ? NoRecord::Failed : outcome.timedOut ? NoRecord::TimedOut : NoRecord::Stopped;
  if (outcome.stopped || outcome.timedOut || outcome.failed) return std::nullopt;
  return scope::BuildRecord(store, starts, {takenAt, port, options.msPerDivision, outcome, options.trigger});
}

}  // namespace

RunOutcome RunAdapterCheck(const RecorderOptions& options, const std::atomic<bool>& stop, std::FILE* out,
                           std::FILE* diagnostics) {
  const std::optional<std::string> port = OpenModulePort(options.port, diagnostics);
  if (!port) return RunOutcome::PortUnavailable;
  link::RecordStreaming* streaming = Module1::PortStreaming();
  if (streaming == nullptr) {
    base::WriteText(diagnostics, "valomer-record: --check-adapter needs an FTDI adapter's port (such as "
                                 "ftdi:serial=...); " + *port + " is not one\n");
    PutLinesAtRest();
    return RunOutcome::PortUnavailable;
  }
  const link::LoopbackCheck check = streaming->CheckLoopback(Module1::PortHandle, kAdapterCheckBytes, &stop);
  PutLinesAtRest();
  if (check.stopped) return RunOutcome::Stopped;
  const std::string line = "valomer-record: " + *port + ": " + link::LoopbackCheckLine(check) + "\n";
  base::WriteText(check.failure.empty() ? out : diagnostics, line);
  return check.Passed() ? RunOutcome::Done : RunOutcome::RecordFailed;
}

std::string LatenessWarning(int index, int count, const scope::Record& record) {
  const scope::ScheduleOutcome outcome = scope::FactsOf(record).outcome;
  const std::string line = scope::LateSamplesLine(
      outcome, outcome.taken, scope::LikelyLateCause(Module2::LastRealtimeOutcome()));
  if (line.empty()) return {};
  const std::string which = count == 1 ? "" : "record " + std::to_string(index) + ": ";
  return "valomer-record: " + which + line + "\n";
}

std::string StatsLine(int index, int count, const scope::Record& record) {
  const std::string which = count == 1 ? "" : "record " + std::to_string(index) + ": ";
  return "valomer-record: " + which + scope::MeasurementsLine(scope::Measure(record.samples)) + "\n";
}

RunOutcome RunRecorder(const RecorderOptions& options, RecordWriter& writer,
                       const std::atomic<bool>& stop, std::FILE* diagnostics) {
  // Before the port: nothing is switched on for a record that could not be written anyway.
  if (const auto failure = writer.Open()) {
    ReportWriteFailure(*failure, diagnostics);
    return RunOutcome::WriteFailed;
  }
  // Opening a FIFO waits for its reader: a stop that came meanwhile ends the run here. (With no
  // reader at all, a second signal ends the program, as for a call that hangs.)
  if (stop.load()) return RunOutcome::Stopped;
  const std::optional<std::string> port = OpenModulePort(options.port, diagnostics);
  if (!port) return RunOutcome::PortUnavailable;
  Module1::SetRts(0);
  Module1::SetDtr(0);
  Module1::SetTxd(1);
  bool atRest = false;
  RunOutcome outcome = RunOutcome::Done;
  // Asked for by the first record, given back after the last one or on any way out.
  scope::RealtimeHold realtime;
  for (int index = 1; index <= options.count; ++index) {
    std::optional<scope::Record> record;
    NoRecord why = NoRecord::Stopped;
    if (!stop.load()) record = TakeOne(realtime, options, *port, stop, why);
    if (!record && why == NoRecord::Failed) {
      // The device said why in its own line.
      outcome = RunOutcome::RecordFailed;
      break;
    }
    if (!record && why == NoRecord::TimedOut) {
      // The seconds as given, with a point under every locale: --trigger-timeout takes no
      // exponent, so none is printed ("0.0001", not "1e-04"). The buffer holds the longest,
      // the smallest double in fixed notation: some 330 characters.
      char seconds[400];
      const auto written = std::to_chars(seconds, seconds + sizeof seconds - 1, options.trigger.timeoutS,
                                         std::chars_format::fixed);
      *(written.ec == std::errc() ? written.ptr : seconds) = '\0';
      base::WriteText(diagnostics, "valomer-record: trigger " + scope::TriggerText(options.trigger) +
                                         ": no edge within " + seconds + " s; no record taken\n");
      outcome = RunOutcome::TriggerTimeout;
      break;
    }
    if (!record) {
      outcome = RunOutcome::Stopped;
      break;
    }
    if (index == options.count) {
      // The last record is written at the normal class, as a single record always was.
      realtime.Release();
      PutLinesAtRest();
      atRest = true;
    } else {
      Module1::SetTxd(1);
    }
    if (const std::string warning = LatenessWarning(index, options.count, *record); !warning.empty()) {
      base::WriteText(diagnostics, warning);
    }
    if (options.stats) base::WriteText(diagnostics, StatsLine(index, options.count, *record));
    if (const auto failure = writer.Write(*record, index)) {
      ReportWriteFailure(*failure, diagnostics);
      outcome = RunOutcome::WriteFailed;
      break;
    }
  }
  if (!atRest) PutLinesAtRest();
  return outcome;
}

}  // namespace valomer::app
