// A run of the recorder on a recording port: the lines in the window's order, the module kept
// on between records, the records written, a stop request within and between records, and a
// port that does not open.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <sstream>
#include <string>
#include <vector>

#include "diagnostics.h"
#include "failure_report.h"
#include "ftdi_model_port.h"
#include "late_samples.h"
#include "module1.h"
#include "record.h"
#include "recorder_run.h"
#include "recording_port.h"
#include "recording_priority.h"
#include "system_ports.h"

namespace valomer::app {
namespace {

using link::Escape;
using testing::RecordingPort;

constexpr int kSamples = 550;  // at 10 ms/div

class CountingDestination : public RecordDestination {
 public:
  OpenedOutput Open(const std::string&, bool) override {
    if (onOpen) onOpen();
    return {OutputKind::Stream, refusal};
  }
  std::optional<WriteFailure> ToStream(std::string_view bytes) override {
    writes.emplace_back(bytes);
    if (afterWrite) afterWrite();
    return failure;
  }
  std::optional<WriteFailure> ToFile(const std::string&, std::string_view bytes) override {
    return ToStream(bytes);
  }
  std::vector<std::string> writes;
  std::function<void()> afterWrite;
  std::function<void()> onOpen;
  std::optional<WriteFailure> failure;
  std::optional<WriteFailure> refusal;  // what Open says
};

// What standard error received, through a real FILE as the run gets it.
class Diagnostics {
 public:
  Diagnostics() : file_(std::tmpfile()) {}
  ~Diagnostics() { std::fclose(file_); }
  Diagnostics(const Diagnostics&) = delete;
  Diagnostics& operator=(const Diagnostics&) = delete;
  std::FILE* File() { return file_; }
  std::string Text() {
    std::rewind(file_);
    std::string text;
    for (int c = std::fgetc(file_); c != EOF; c = std::fgetc(file_)) text.push_back(static_cast<char>(c));
    return text;
  }

 private:
  std::FILE* file_;
};

class RecorderRunTest : public ::testing::Test {
 protected:
  RecorderRunTest() {
    port_.status = link::kDsrOn;  // every bit 1: each sample reads 255
    options_.msPerDivision = 10;
  }

  RunOutcome Run() {
    RecordWriter writer(options_, "Valomer-record test", destination_);
    return RunRecorder(options_, writer, stop_, diagnostics_.File());
  }

  // The escapes of `records` whole records as the window's capture makes them: break on,
  // SampleCount + 1 conversion cycles, break off.
  static std::vector<Escape> Capture() {
    std::vector<Escape> escapes{Escape::SetBreak};
    for (int cycle = 0; cycle <= kSamples; ++cycle) {
      escapes.insert(escapes.end(), {Escape::SetRts, Escape::ClrRts});
      for (int bit = 0; bit < 8; ++bit) escapes.insert(escapes.end(), {Escape::SetDtr, Escape::ClrDtr});
    }
    escapes.push_back(Escape::ClrBreak);
    return escapes;
  }

  RecordingPort port_;
  Module1::ScopedPortServices installed_ = Module1::UsePortServices(port_);
  testing::RecordingPriority priority_;
  RecorderOptions options_;
  CountingDestination destination_;
  std::atomic<bool> stop_{false};
  Diagnostics diagnostics_;
};

TEST_F(RecorderRunTest, LinesFollowTheWindowsOrderWithTheModuleKeptOnBetweenRecords) {
  options_.count = 2;
  EXPECT_EQ(Run(), RunOutcome::Done);

  std::vector<Escape> expected{Escape::ClrRts, Escape::ClrDtr, Escape::SetBreak};  // port chosen, switched on
  const auto capture = Capture();
  expected.insert(expected.end(), capture.begin(), capture.end());
  expected.push_back(Escape::SetBreak);  // kept on
  expected.insert(expected.end(), capture.begin(), capture.end());
  expected.insert(expected.end(), {Escape::ClrBreak, Escape::ClrRts, Escape::ClrDtr});  // shutdown
  EXPECT_EQ(port_.Escapes(), expected);
  ASSERT_EQ(port_.calls.front().kind, RecordingPort::Kind::Open);
  EXPECT_EQ(port_.calls.front().name, "COM2");
  EXPECT_EQ(port_.calls.back().kind, RecordingPort::Kind::Close);
  EXPECT_EQ(port_.Count(RecordingPort::Kind::Status), 2u * (kSamples + 1) * 8);
  EXPECT_EQ(priority_.calls, (std::vector<bool>{true, false})) << "the class held over both records";

  ASSERT_EQ(destination_.writes.size(), 2u);
  EXPECT_NE(destination_.writes[0].find("# port: COM2\n# time base: 10 ms/div\n# sample spacing: 0.2 ms\n"
                                        "# samples: 550\n"),
            std::string::npos);
  // Each sample at its slot and the time it was taken: the last one no earlier than its slot,
  // 549 x 0.2 ms.
  EXPECT_NE(destination_.writes[1].find("\ntime_ms,value,started_ms\n0.0,"), std::string::npos);
  EXPECT_NE(destination_.writes[1].find("\n109.8,255,"), std::string::npos);
  std::istringstream second(destination_.writes[1].substr(1));  // after the blank line between records
  const auto record = scope::ReadCsv(second);
  ASSERT_TRUE(record.has_value());
  ASSERT_EQ(record->samples.size(), 550u);
  EXPECT_EQ(record->samples.back(), 255);
  ASSERT_EQ(record->startsMs.size(), 550u);
  EXPECT_GE(record->startsMs.back(), 109.8);
  EXPECT_TRUE(std::is_sorted(record->startsMs.begin(), record->startsMs.end()));
}

// The realtime class is asked for once for a whole --count run and given back once, whatever
// ends it: RealtimeKit answers only so many requests in a while, so a request a record would
// leave a long run at the normal class. While the records are written between them the class
// is still held; the last one is written at the normal class again.
TEST_F(RecorderRunTest, TheRealtimeClassIsAskedForOnceARunAndGivenBackOnEveryWayOut) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    RunOutcome outcome;
  };
  const Case cases[] = {
      {"all records", [] {}, RunOutcome::Done},
      {"a stop between records",
       [this] {
         destination_.afterWrite = [this] {
           if (destination_.writes.size() == 3) stop_ = true;
         };
       },
       RunOutcome::Stopped},
      {"a failed write",
       [this] { destination_.failure = WriteFailure{"r-1.csv", "No space left on device", false}; },
       RunOutcome::WriteFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    port_.calls.clear();
    priority_.calls.clear();
    destination_ = CountingDestination{};
    stop_ = false;
    std::vector<bool> heldWhileWriting;
    c.arrange();
    const auto alsoAfterWrite = destination_.afterWrite;
    destination_.afterWrite = [&] {
      heldWhileWriting.push_back(priority_.calls == std::vector<bool>{true});
      if (alsoAfterWrite) alsoAfterWrite();
    };
    options_.count = 6;
    EXPECT_EQ(Run(), c.outcome);
    EXPECT_EQ(priority_.calls, (std::vector<bool>{true, false}));
    EXPECT_FALSE(port_.IsOpen(port_.openResult));
    if (c.outcome == RunOutcome::Done) {
      ASSERT_EQ(heldWhileWriting.size(), 6u);
      EXPECT_EQ(std::count(heldWhileWriting.begin(), heldWhileWriting.end(), true), 5)
          << "records 1 to 5 written at realtime";
      EXPECT_FALSE(heldWhileWriting.back()) << "the last one at the normal class";
    }
  }
}

// A port that fails in the third record (the adapter pulled out): the class goes back as the
// failure leaves the run, after the one request of the run.
TEST_F(RecorderRunTest, APortFailingMidRunGivesTheRealtimeClassBackOnce) {
  class FailingPort : public RecordingPort {
   public:
    void GetModemStatus(link::Handle handle, std::uint32_t& word) override {
      if (++reads == 2 * (kSamples + 1) * 8 + 40) throw std::runtime_error("the adapter was unplugged");
      RecordingPort::GetModemStatus(handle, word);
    }
    int reads = 0;
  };
  FailingPort failing;
  failing.status = link::kDsrOn;
  const Module1::ScopedPortServices installed = Module1::UsePortServices(failing);
  options_.count = 5;
  EXPECT_THROW(Run(), std::runtime_error);
  EXPECT_EQ(destination_.writes.size(), 2u);
  EXPECT_EQ(priority_.calls, (std::vector<bool>{true, false}));
  EXPECT_FALSE(failing.LinesOf(failing.openResult).brk) << "the record's own guard switched the supply off";
}

TEST_F(RecorderRunTest, TheLastRecordIsWrittenOnlyOnceTheLinesAreAtRest) {
  std::vector<RecordingPort::Lines> linesWhenWritten;
  destination_.afterWrite = [&] { linesWhenWritten.push_back(port_.LinesOf(port_.openResult)); };
  options_.count = 2;
  options_.port = "COM1";
  Run();
  ASSERT_EQ(linesWhenWritten.size(), 2u);
  EXPECT_TRUE(linesWhenWritten[0].brk) << "the module stays supplied between records";
  EXPECT_FALSE(port_.IsOpen(port_.openResult)) << "the port is closed before the last write";
  EXPECT_EQ(port_.calls.front().name, "COM1");
}

TEST_F(RecorderRunTest, AStopWithinARecordDropsItAndPutsTheLinesAtRest) {
  priority_.onSet = [&](bool realtime) {
    if (realtime) stop_ = true;
  };
  EXPECT_EQ(Run(), RunOutcome::Stopped);
  EXPECT_TRUE(destination_.writes.empty());
  const auto escapes = port_.Escapes();
  ASSERT_GE(escapes.size(), 4u);
  EXPECT_EQ(std::vector<Escape>(escapes.end() - 4, escapes.end()),
            (std::vector<Escape>{Escape::ClrBreak, Escape::ClrBreak, Escape::ClrRts, Escape::ClrDtr}));
  EXPECT_EQ(port_.calls.back().kind, RecordingPort::Kind::Close);
  EXPECT_EQ(priority_.calls, (std::vector<bool>{true, false}));
}

TEST_F(RecorderRunTest, AStopBetweenRecordsKeepsTheRecordsWritten) {
  options_.count = 5;
  destination_.afterWrite = [&] { stop_ = true; };
  EXPECT_EQ(Run(), RunOutcome::Stopped);
  EXPECT_EQ(destination_.writes.size(), 1u);
  EXPECT_EQ(priority_.calls, (std::vector<bool>{true, false})) << "no second record is begun";
  EXPECT_FALSE(port_.IsOpen(port_.openResult));
}

TEST_F(RecorderRunTest, AFailedWriteEndsTheRunWithTheLinesAtRestAndSaysWhy) {
  options_.count = 3;
  destination_.failure = WriteFailure{"r-1.csv", "No space left on device", false};
  EXPECT_EQ(Run(), RunOutcome::WriteFailed);
  EXPECT_EQ(destination_.writes.size(), 1u);
  EXPECT_FALSE(port_.IsOpen(port_.openResult));
  // A lateness warning may come first: the recording port runs on the real clock.
  const std::string message = "valomer-record: cannot write r-1.csv: No space left on device\n";
  const std::string text = diagnostics_.Text();
  EXPECT_TRUE(text.ends_with(message)) << text;
  EXPECT_EQ(text.find("cannot write"), text.size() - message.size() + 16) << "said once";
}

TEST_F(RecorderRunTest, AClosedPipeEndsTheRunWithoutAMessage) {
  destination_.failure = WriteFailure{"standard output", "Broken pipe", true};
  EXPECT_EQ(Run(), RunOutcome::WriteFailed);
  EXPECT_EQ(diagnostics_.Text().find("cannot write"), std::string::npos);
}

TEST_F(RecorderRunTest, APortThatDoesNotOpenTouchesNoLine) {
  port_.openResult = link::kInvalidHandle;
  struct Case {
    std::string port;
    std::vector<std::string> opened;
    std::string message;
  };
  for (const Case& c : {Case{"", {"COM2", "COM1"}, "valomer-record: neither COM2 nor COM1 is available\n"},
                        Case{"COM1", {"COM1"}, "valomer-record: COM1 not available\n"}}) {
    SCOPED_TRACE(c.port);
    port_.calls.clear();
    options_.port = c.port;
    Diagnostics diagnostics;
    RecordWriter writer(options_, "Valomer-record test", destination_);
    EXPECT_EQ(RunRecorder(options_, writer, stop_, diagnostics.File()), RunOutcome::PortUnavailable);
    std::vector<std::string> opened;
    for (const auto& call : port_.calls) {
      EXPECT_EQ(call.kind, RecordingPort::Kind::Open);
      opened.push_back(call.name);
    }
    EXPECT_EQ(opened, c.opened);
    EXPECT_EQ(diagnostics.Text(), c.message);
  }
  EXPECT_TRUE(destination_.writes.empty());
  EXPECT_TRUE(priority_.calls.empty());
}

// A settings file that is there but cannot be read whole (here a folder at its place) stops the
// port's opening as any port that does not open: status "not available", the router's line
// naming the file and why, then the recorder's own. The platform's own COM1 is never opened in
// place of the user's choice, and no line is touched.
TEST_F(RecorderRunTest, ASettingsFileThatCannotBeReadOpensNoPort) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() /
      ("valomer-recorder-settings-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
  const link::Environment environment = [&](const std::string& variable) -> std::optional<std::string> {
    if (variable == "XDG_CONFIG_HOME" || variable == "APPDATA") return folder.string();
    return std::nullopt;
  };
  const std::string path = link::PortSettingsPath(environment);
  std::filesystem::create_directories(path);
  auto platform = std::make_unique<RecordingPort>();
  RecordingPort& recorded = *platform;
  link::PortRouter router(std::move(platform), environment);
  const Module1::ScopedPortServices routed = Module1::UsePortServices(router);
  const base::DiagnosticsSink before = base::SetDiagnosticsSink({"valomer-record", diagnostics_.File()});
  options_.port = "COM1";
  const RunOutcome outcome = Run();
  base::SetDiagnosticsSink(before);
  std::filesystem::remove_all(folder);
  EXPECT_EQ(outcome, RunOutcome::PortUnavailable);
  EXPECT_EQ(diagnostics_.Text(), "valomer-record: COM1: not available (settings file " + link::Printable(path) +
                                     ": is a folder)\nvalomer-record: COM1 not available\n");
  EXPECT_TRUE(recorded.calls.empty());
  EXPECT_TRUE(destination_.writes.empty());
}

// On a trigger the record waits for its edge: here the module reads 0 for 100 conversions
// after the thrown-away one, then 255. The edge is sample 56 of 550, the 55 before it zeros,
// and the header notes the trigger.
TEST_F(RecorderRunTest, ATriggeredRecordHasItsEdgeAtATenth) {
  options_.trigger = {scope::TriggerEdge::Rising, 128, 0.0};
  port_.statusScript.assign(8 * 101, 0);
  EXPECT_EQ(Run(), RunOutcome::Done);
  ASSERT_EQ(destination_.writes.size(), 1u);
  const std::string& csv = destination_.writes[0];
  EXPECT_NE(csv.find("# worst lateness: "), std::string::npos);
  EXPECT_LT(csv.find("# worst lateness: "), csv.find("# trigger: rising 128\ntime_ms,value,started_ms\n0.0,0,"))
      << "the trigger line after the lateness, right before the column header";
  const std::size_t edge = csv.find("\n11.0,255,");
  ASSERT_NE(edge, std::string::npos) << "sample 56 (at 11.0 ms) is the edge";
  EXPECT_EQ(csv.rfind("\n10.8,0,", edge), csv.rfind('\n', edge - 1)) << "the sample before it a zero";
  EXPECT_EQ(priority_.calls, (std::vector<bool>{true, false})) << "the wait and the record in one realtime window";
  EXPECT_FALSE(port_.IsOpen(port_.openResult));
}

// No edge within the time-out: the records before it stay written, no further one is begun,
// the lines are at rest and the message says what was waited for.
TEST_F(RecorderRunTest, ATriggerTimeOutEndsTheRunWithTheLinesAtRest) {
  // The time-out is real time: long enough for the first record's edge (100 conversions,
  // 20 ms on schedule) on a machine busy with other work, short enough to wait out once.
  options_.trigger = {scope::TriggerEdge::Falling, 128, 1.0};
  options_.count = 3;
  // The first record's edge comes after 100 conversions of 255; then 255 for good.
  port_.statusScript.assign(8 * 101, link::kDsrOn);
  port_.statusScript.insert(port_.statusScript.end(), 8 * 10, 0);
  EXPECT_EQ(Run(), RunOutcome::TriggerTimeout);
  EXPECT_EQ(destination_.writes.size(), 1u);
  EXPECT_EQ(priority_.calls, (std::vector<bool>{true, false}));
  const auto escapes = port_.Escapes();
  ASSERT_GE(escapes.size(), 4u);
  EXPECT_EQ(std::vector<Escape>(escapes.end() - 4, escapes.end()),
            (std::vector<Escape>{Escape::ClrBreak, Escape::ClrBreak, Escape::ClrRts, Escape::ClrDtr}));
  EXPECT_FALSE(port_.IsOpen(port_.openResult));
  EXPECT_TRUE(diagnostics_.Text().ends_with("valomer-record: trigger falling 128: no edge within 1 s; no record taken\n"))
      << diagnostics_.Text();
}

// The time-out in the message as the user wrote it: with a point and without an exponent, as
// --trigger-timeout takes it.
TEST_F(RecorderRunTest, ATriggerTimeOutNamesItsSecondsAsGiven) {
  const struct {
    double seconds;
    const char* said;
  } cases[] = {{0.0001, "0.0001"}, {0.00005, "0.00005"}, {0.0025, "0.0025"}};
  // 255 for good: a falling edge never comes.
  for (const auto& line : cases) {
    SCOPED_TRACE(line.said);
    Diagnostics diagnostics;
    options_.trigger = {scope::TriggerEdge::Falling, 128, line.seconds};
    RecordWriter writer(options_, "Valomer-record test", destination_);
    EXPECT_EQ(RunRecorder(options_, writer, stop_, diagnostics.File()), RunOutcome::TriggerTimeout);
    EXPECT_EQ(diagnostics.Text(), std::string("valomer-record: trigger falling 128: no edge within ") +
                                      line.said + " s; no record taken\n");
  }
}

TEST_F(RecorderRunTest, AnOutputRefusedBeforehandTouchesNoPortAndSaysWhyOnOneLine) {
  // A name holding a newline and a terminal escape, as a careless script might pass it.
  destination_.refusal = WriteFailure{"out/\n\x1b[2Jr", "names a folder, not a file", false};
  EXPECT_EQ(Run(), RunOutcome::WriteFailed);
  EXPECT_TRUE(port_.calls.empty());
  EXPECT_TRUE(priority_.calls.empty());
  EXPECT_TRUE(destination_.writes.empty());
  EXPECT_EQ(diagnostics_.Text(), "valomer-record: cannot write out/\\n\\x1b[2Jr: names a folder, not a file\n");
}

TEST_F(RecorderRunTest, AStopWhileTheOutputOpensEndsTheRunBeforeThePort) {
  // A FIFO's open waits for its reader; Ctrl+C came in the meantime.
  destination_.onOpen = [this] { stop_.store(true); };
  EXPECT_EQ(Run(), RunOutcome::Stopped);
  EXPECT_TRUE(port_.calls.empty());
  EXPECT_TRUE(destination_.writes.empty());
}

TEST_F(RecorderRunTest, AFailedWritesNameIsPrintedEscaped) {
  destination_.failure = WriteFailure{"r\r\nvalomer-record: forged.csv", "File too large", false};
  EXPECT_EQ(Run(), RunOutcome::WriteFailed);
  const std::string text = diagnostics_.Text();
  EXPECT_TRUE(text.ends_with("valomer-record: cannot write r\\r\\nvalomer-record: forged.csv: File too large\n"))
      << text;
}

// --stats: one line of figures per record on standard error, named by its number in a series;
// without it, none.
TEST_F(RecorderRunTest, StatsGiveOneLineOfFiguresPerRecord) {
  const std::string figures =
      "samples 550, min 255, max 255, peak-to-peak 0, mean 255.0, rms 0.0, period \xE2\x80\x94, "
      "frequency \xE2\x80\x94\n";
  options_.count = 2;
  EXPECT_EQ(Run(), RunOutcome::Done);
  EXPECT_EQ(diagnostics_.Text().find(" samples 550,"), std::string::npos) << diagnostics_.Text();

  options_.stats = true;
  for (const int count : {1, 2}) {
    options_.count = count;
    Diagnostics diagnostics;
    RecordWriter writer(options_, "Valomer-record test", destination_);
    EXPECT_EQ(RunRecorder(options_, writer, stop_, diagnostics.File()), RunOutcome::Done);
    // Lateness warnings may stand between them: the recording port runs on the real clock.
    std::vector<std::string> lines;
    std::istringstream text(diagnostics.Text());
    for (std::string line; std::getline(text, line);) {
      if (line.find(" samples 550,") != std::string::npos) lines.push_back(line + "\n");
    }
    if (count == 1) {
      EXPECT_EQ(lines, std::vector<std::string>{"valomer-record: " + figures});
    } else {
      EXPECT_EQ(lines, (std::vector<std::string>{"valomer-record: record 1: " + figures,
                                                 "valomer-record: record 2: " + figures}));
    }
  }
}

// The recorder on an FTDI adapter's port (the chip model in virtual time, the simulated module
// behind it): a record the chip may have stalled on is written and told late with its cause,
// one the adapter failed ends the run, and --check-adapter runs there alone.
class RecorderOnAnAdapterTest : public ::testing::Test {
 protected:
  RecorderOnAnAdapterTest() {
    options_.msPerDivision = 10;
    options_.port = "COM2";
  }
  ~RecorderOnAnAdapterTest() override { base::SetDiagnosticsSink(sink_); }

  RunOutcome Run() {
    RecordWriter writer(options_, "Valomer-record test", destination_);
    return RunRecorder(options_, writer, stop_, diagnostics_.File());
  }

  testing::FtdiModelPorts ports_{link::FtdiChip::Ft232r};
  Module1::ScopedPortServices installed_ = Module1::UsePortServices(ports_);
  RecorderOptions options_;
  CountingDestination destination_;
  std::atomic<bool> stop_{false};
  Diagnostics diagnostics_;
  // The port kind's own lines go where the program's do.
  base::DiagnosticsSink sink_ = base::SetDiagnosticsSink({"valomer-record", diagnostics_.File()});
};

TEST_F(RecorderOnAnAdapterTest, ARecordTheChipMayHaveStalledOnIsWrittenAndToldLateWithItsCause) {
  ports_.transport.pauseFromNs = 20'000'000;
  ports_.transport.pauseToNs = 32'000'000;
  EXPECT_EQ(Run(), RunOutcome::Done);
  const std::string said = diagnostics_.Text();
  EXPECT_TRUE(said.starts_with("valomer-record: capture: 550 of 550 samples started late, worst ")) << said;
  EXPECT_NE(said.find(" ms; " + std::string(scope::kAdapterStallCause) + "\n"), std::string::npos) << said;
  ASSERT_EQ(destination_.writes.size(), 1u);
  EXPECT_NE(destination_.writes[0].find("# late samples: 550\n"), std::string::npos);
  EXPECT_NE(destination_.writes[0].find("# late cause: " + std::string(scope::kAdapterStallCause) + "\n"),
            std::string::npos);
  EXPECT_FALSE(ports_.chip.InSyncBitBang());
  EXPECT_FALSE(ports_.module.Powered());
}

TEST_F(RecorderOnAnAdapterTest, ARecordTheAdapterFailedEndsTheRunWithTheLinesAtRest) {
  options_.count = 3;
  ports_.transport.unplugAtNs = 150'000'000;  // during the second record
  EXPECT_EQ(Run(), RunOutcome::RecordFailed);
  EXPECT_EQ(diagnostics_.Text(), "valomer-record: record on the FTDI adapter failed: the adapter is gone\n");
  EXPECT_EQ(destination_.writes.size(), 1u) << "the first record is kept";
  // Each record put the chip back to the UART on its way out (one gone powers nothing), and the
  // run put the lines at rest and closed the port.
  EXPECT_EQ(ports_.transport.finished, 2u);
  EXPECT_EQ(ports_.Streaming(testing::FtdiModelPorts::kHandle), nullptr) << "the port is closed";
}

TEST_F(RecorderOnAnAdapterTest, CheckAdapterPrintsOneLineOfFigures) {
  const struct {
    const char* name;
    bool jumper;
    RunOutcome outcome;
    const char* ends;
  } cases[] = {{"with the jumper", true, RunOutcome::Done, ": passed\n"},
               {"without it", false, RunOutcome::RecordFailed, "(is DTR jumpered to DSR?)\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::FtdiModelPorts ports(link::FtdiChip::Ft232h);
    const Module1::ScopedPortServices installed = Module1::UsePortServices(ports);
    if (c.jumper) ports.chip.JumperDtrToDsr();
    options_.checkAdapter = true;
    Diagnostics out;
    Diagnostics diagnostics;
    EXPECT_EQ(RunAdapterCheck(options_, stop_, out.File(), diagnostics.File()), c.outcome);
    const std::string line = out.Text();
    EXPECT_TRUE(line.starts_with("valomer-record: COM2: 375000 bytes at 125000 a second: ")) << line;
    EXPECT_TRUE(line.ends_with(c.ends)) << line;
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1);
    EXPECT_EQ(diagnostics.Text(), "");
    EXPECT_FALSE(ports.chip.InSyncBitBang());
  }
}

TEST_F(RecorderRunTest, CheckAdapterNeedsAnAdaptersPort) {
  options_.checkAdapter = true;
  Diagnostics out;
  EXPECT_EQ(RunAdapterCheck(options_, stop_, out.File(), diagnostics_.File()), RunOutcome::PortUnavailable);
  EXPECT_EQ(out.Text(), "");
  EXPECT_EQ(diagnostics_.Text(),
            "valomer-record: --check-adapter needs an FTDI adapter's port (such as ftdi:serial=...); COM2 is not "
            "one\n");
  EXPECT_TRUE(port_.Escapes().empty() || port_.Escapes().back() == Escape::ClrDtr);
  EXPECT_EQ(port_.calls.back().kind, RecordingPort::Kind::Close);
}

TEST(StatsLine, GivesTheRecordsFigures) {
  scope::Record record;
  for (int i = 0; i < 1000; ++i) record.samples.push_back(static_cast<std::int16_t>(i % 100 < 50 ? 200 : 100));
  EXPECT_EQ(StatsLine(2, 3, record),
            "valomer-record: record 2: samples 1000, min 100, max 200, peak-to-peak 100, mean 150.0, "
            "rms 50.0, period 20.00 ms, frequency 50.00 Hz\n");
}

TEST(LatenessWarning, NamesTheRecordAndHowLate) {
  scope::Record record;
  record.samples.assign(550, 77);
  record.worstLateMs = 0.15;
  EXPECT_EQ(LatenessWarning(1, 1, record), "");
  record.lateSamples = 1;
  record.worstLateMs = 0.25;
  EXPECT_EQ(LatenessWarning(1, 1, record),
            "valomer-record: capture: 1 of 550 samples started late, worst 0.2 ms; "
            "the port's line calls may be too slow (USB adapter?) or the realtime class was "
            "refused\n");
  record.lateSamples = 12;
  record.worstLateMs = 4.5;
  EXPECT_EQ(LatenessWarning(3, 5, record).rfind("valomer-record: record 3: capture: 12 of 550 samples "
                                                "started late, worst 4.5 ms; ", 0),
            0u);
}

}  // namespace
}  // namespace valomer::app
