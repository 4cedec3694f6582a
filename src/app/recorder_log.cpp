#include "recorder_log.h"

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "data_log.h"
#include "log_file_sink.h"
#include "failure_report.h"
#include "late_samples.h"
#include "measurements.h"
#include "module1.h"
#include "module2.h"
#include "recorder_platform.h"
#include "system_text.h"

namespace valomer::app {

namespace {

// The log's text to a file of its own (scope's LogFileSink) or to the destination's stream;
// keeps the first failure.
class LogOutput : public scope::LogSink {
 public:
  LogOutput(std::string name, SystemDestination& destination) : name_(std::move(name)), destination_(destination) {}

  // Before the port: a stream opened, or the file opened (an existing one left as it is until
  // Begin) or created.
  std::optional<WriteFailure> Open() {
    const std::string path = name_ == kStandardOutputName ? std::string() : name_;
    OpenedOutput opened = destination_.Open(path, true);
    if (opened.failure || opened.kind == OutputKind::Stream) return std::move(opened.failure);
    std::error_code error;
    existed_ = std::filesystem::exists(path, error);
    std::FILE* file = existed_ ? OpenExisting(path, true) : CreateNewFile(path);
    if (file == nullptr) return Failed(errno != 0 ? errno : EIO);
    // Written by our own lines, so that what reaches the file is always whole lines.
    std::setvbuf(file, nullptr, _IONBF, 0);
    file_ = std::make_unique<scope::LogFileSink>(file, path);
    path_ = path;
    return std::nullopt;
  }

  // The port is open and the log begins: an existing file is emptied now, not before, so that
  // a log that never began leaves it as it was.
  std::optional<WriteFailure> Begin() {
    if (file_ == nullptr || !existed_) return std::nullopt;
    std::error_code error;
    std::filesystem::resize_file(base::PathFromUtf8(path_), 0, error);
    if (error) return Fail(error.message());
    return std::nullopt;
  }

  // The log did not begin: a file made for it goes again.
  void Discard() {
    if (file_ == nullptr) return;
    file_.reset();
    if (!existed_) {
      std::error_code ignored;
      std::filesystem::remove(base::PathFromUtf8(path_), ignored);
    }
  }

  bool Append(std::string_view bytes) override {
    if (failure_) return false;
    if (file_ == nullptr) {
      failure_ = destination_.ToStream(bytes);
      return !failure_;
    }
    return file_->Append(bytes) || !FileFailed();
  }

  bool Flush() override {
    if (failure_) return false;
    if (file_ == nullptr) return true;  // each line went out as it came
    return file_->Flush() || !FileFailed();
  }

  const std::optional<WriteFailure>& Failure() const { return failure_; }

 private:
  // The file's failure in the recorder's words; always true.
  bool FileFailed() {
    const scope::LogWriteFault& fault = *file_->Fault();
    if (fault.removed) return Fail("the file (or its folder) was removed").has_value();
    return Failed(fault.error).has_value();
  }
  std::optional<WriteFailure> Failed(int error) { return Fail(std::strerror(error), error == EPIPE); }
  std::optional<WriteFailure> Fail(std::string reason, bool closedPipe = false) {
    failure_ = WriteFailure{name_, std::move(reason), closedPipe};
    return failure_;
  }

  std::string name_;
  SystemDestination& destination_;
  std::unique_ptr<scope::LogFileSink> file_;  // none for a stream
  std::string path_;
  bool existed_ = false;  // the file was there before: emptied at Begin
  std::optional<WriteFailure> failure_;
};

void ReportWriteFailure(const WriteFailure& failure, std::FILE* diagnostics) {
  if (failure.closedPipe) return;
  std::fprintf(diagnostics, "valomer-record: cannot write %s: %s\n", link::Printable(failure.where).c_str(),
               failure.reason.c_str());
}

std::string Ms(double value) {
  char text[64];
  const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 3);
  return result.ec == std::errc() ? std::string(text, result.ptr) : std::string("?");
}

}  // namespace

RunOutcome RunLogRecorder(const RecorderOptions& options, const std::string& program,
                          SystemDestination& destination, const std::atomic<bool>& stop, std::FILE* diagnostics) {
  LogOutput output(options.output.empty() ? std::string(kStandardOutputName) : options.output, destination);
  if (const auto failure = output.Open()) {
    ReportWriteFailure(*failure, diagnostics);
    return RunOutcome::WriteFailed;
  }
  if (stop.load()) {
    output.Discard();
    return RunOutcome::Stopped;
  }
  scope::LogPlan plan;
  plan.intervalMs = *options.logIntervalMs;
  if (options.logDurationMs) {
    // The samples due before the duration ends: 0, T, 2T, ... up to the last below it.
    plan.samples = (*options.logDurationMs + plan.intervalMs - 1) / plan.intervalMs;
  }
  plan.program = program;
  std::string port;
  if (!options.port.empty()) {
    if (Module1::OpenPort(options.port) != 0) port = options.port;
  } else if (Module1::OpenPort("COM2") != 0) {
    port = "COM2";
  } else if (Module1::OpenPort("COM1") != 0) {
    port = "COM1";
  }
  if (port.empty()) {
    std::fprintf(diagnostics, options.port.empty() ? "valomer-record: neither COM2 nor COM1 is available\n"
                                                   : "valomer-record: %s not available\n",
                 options.port.c_str());
    output.Discard();
    return RunOutcome::PortUnavailable;
  }
  if (const auto failure = output.Begin()) {
    Module1::ClosePort();
    ReportWriteFailure(*failure, diagnostics);
    return RunOutcome::WriteFailed;
  }
  plan.port = port;
  Module1::SetRts(0);
  Module1::SetDtr(0);
  scope::LogOutcome outcome;
  {
    // The lines at rest on every way out, a port call that throws included.
    struct AtRest {
      ~AtRest() {
        Module1::SetTxd(0);
        Module1::SetRts(0);
        Module1::SetDtr(0);
        Module1::ClosePort();
      }
    } atRest;
    outcome = scope::RunLog(plan, output, &stop);
  }
  if (outcome.lateSamples > 0) {
    std::fprintf(diagnostics,
                 "valomer-record: log: %lld of %lld samples started more than a tenth of the interval late, "
                 "worst %s ms\n",
                 static_cast<long long>(outcome.lateSamples), static_cast<long long>(outcome.taken),
                 Ms(outcome.worstLateMs).c_str());
  }
  if (options.stats) {
    std::fprintf(diagnostics, "valomer-record: %s, late samples %lld, worst lateness %s ms\n",
                 scope::MeasurementsLine(outcome.figures).c_str(), static_cast<long long>(outcome.lateSamples),
                 Ms(outcome.worstLateMs).c_str());
  }
  if (outcome.writeFailed) {
    if (output.Failure()) ReportWriteFailure(*output.Failure(), diagnostics);
    return RunOutcome::WriteFailed;
  }
  return outcome.stopped ? RunOutcome::Stopped : RunOutcome::Done;
}

}  // namespace valomer::app
