#include "recorder_log.h"

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "data_log.h"
#include "failure_report.h"
#include "late_samples.h"
#include "measurements.h"
#include "module1.h"
#include "module2.h"
#include "recorder_platform.h"
#include "system_text.h"

namespace valomer::app {

namespace {

// The log's text to a file of its own or to the destination's stream; keeps the first failure.
class LogOutput : public scope::LogSink {
 public:
  LogOutput(std::string name, SystemDestination& destination) : name_(std::move(name)), destination_(destination) {}
  ~LogOutput() override {
    if (file_ != nullptr) std::fclose(file_);
  }
  LogOutput(const LogOutput&) = delete;
  LogOutput& operator=(const LogOutput&) = delete;

  // Before the port: a stream opened, or the file opened (an existing one left as it is until
  // Begin) or created.
  std::optional<WriteFailure> Open() {
    const std::string path = name_ == kStandardOutputName ? std::string() : name_;
    OpenedOutput opened = destination_.Open(path, true);
    if (opened.failure || opened.kind == OutputKind::Stream) return std::move(opened.failure);
    std::error_code error;
    existed_ = std::filesystem::exists(path, error);
    file_ = existed_ ? OpenExisting(path, true) : CreateNewFile(path);
    if (file_ == nullptr) return Failed(errno != 0 ? errno : EIO);
    // Written by our own lines, so that what reaches the file is always whole lines.
    std::setvbuf(file_, nullptr, _IONBF, 0);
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
    std::fclose(file_);
    file_ = nullptr;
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
    pending_ += bytes;
    return true;
  }

  bool Flush() override {
    if (failure_) return false;
    if (file_ == nullptr) return true;  // each line went out as it came
    errno = 0;
    const std::size_t taken = std::fwrite(pending_.data(), 1, pending_.size(), file_);
    if (taken != pending_.size() || !CommitToDisk(file_)) {
      // A full disk or a file-size limit may have taken part of a line: the file is cut back to
      // the whole lines it took, so that it reads to its end.
      const int error = errno != 0 ? errno : EIO;
      const std::size_t lastEnd = pending_.rfind('\n', taken == 0 ? std::string::npos : taken - 1);
      const std::size_t whole = taken == 0 || lastEnd == std::string::npos ? 0 : lastEnd + 1;
      std::error_code ignored;
      std::filesystem::resize_file(base::PathFromUtf8(path_), written_ + whole, ignored);
      return !Failed(error);
    }
    written_ += pending_.size();
    pending_.clear();
    if (!StillNamed(file_)) return !Fail("the file (or its folder) was removed");
    return true;
  }

  const std::optional<WriteFailure>& Failure() const { return failure_; }

 private:
  std::optional<WriteFailure> Failed(int error) { return Fail(std::strerror(error), error == EPIPE); }
  std::optional<WriteFailure> Fail(std::string reason, bool closedPipe = false) {
    failure_ = WriteFailure{name_, std::move(reason), closedPipe};
    return failure_;
  }

  std::string name_;
  SystemDestination& destination_;
  std::FILE* file_ = nullptr;        // unbuffered: `pending_` is the buffer
  std::string path_;
  bool existed_ = false;             // the file was there before: emptied at Begin
  std::string pending_;              // appended since the last flush: at most a second's lines
  std::uintmax_t written_ = 0;       // bytes in the file, whole lines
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
