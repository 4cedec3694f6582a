// The FTDI port kind on Windows, through its real D2XX path: the program's port router opens
// "ftdi:serial=..." by LoadLibrary'ing ftd2xx.dll, and finds this test's stand-in beside it
// (ftd2xx_standin.cpp: the chip model with the simulated module behind it, on the real clock).
// A record at every time base equals the module's own values; a chip without bit-bang, a chip
// pulled out mid-record and a missing library each give one clear line with the lines at rest.

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "capture_schedule.h"
#include "diagnostics.h"
#include "ftdi_port_windows.h"
#include "module1.h"
#include "scoped_env.h"
#include "time_bases.h"

namespace valomer {
namespace {

using testing::ScopedEnv;

// The stand-in's own functions, beside D2XX's.
struct StandIn {
  StandIn() {
    module = LoadLibraryW(L"ftd2xx.dll");
    if (module == nullptr) return;
    configure = reinterpret_cast<void (*)(const char*)>(
        reinterpret_cast<void*>(GetProcAddress(module, "StandIn_Configure")));
    values = reinterpret_cast<int (*)(short*, int)>(
        reinterpret_cast<void*>(GetProcAddress(module, "StandIn_ConversionValues")));
  }
  ~StandIn() {
    if (module != nullptr) FreeLibrary(module);
  }
  StandIn(const StandIn&) = delete;
  StandIn& operator=(const StandIn&) = delete;

  std::vector<std::int16_t> ModuleValues() const {
    std::vector<short> got(20000);
    got.resize(static_cast<std::size_t>(values(got.data(), static_cast<int>(got.size()))));
    return {got.begin(), got.end()};
  }

  HMODULE module = nullptr;
  void (*configure)(const char*) = nullptr;
  int (*values)(short*, int) = nullptr;
};

// The program's one line for each failure, caught.
class SaidLines {
 public:
  SaidLines() : file_(std::tmpfile()), before_(base::SetDiagnosticsSink({"valomer", file_})) {}
  ~SaidLines() {
    base::SetDiagnosticsSink(before_);
    std::fclose(file_);
  }
  SaidLines(const SaidLines&) = delete;
  SaidLines& operator=(const SaidLines&) = delete;
  std::string Text() {
    std::fflush(file_);
    std::rewind(file_);
    std::string text;
    for (int c = std::fgetc(file_); c != EOF; c = std::fgetc(file_)) text.push_back(static_cast<char>(c));
    return text;
  }

 private:
  std::FILE* file_;
  base::DiagnosticsSink before_;
};

class FtdiD2xxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(standIn_.module, nullptr) << "the stand-in ftd2xx.dll beside the test program";
    ASSERT_NE(standIn_.configure, nullptr);
    ASSERT_NE(standIn_.values, nullptr);
  }
  ~FtdiD2xxTest() override { Module1::ClosePort(); }

  StandIn standIn_;
  ScopedEnv com1_{"VALOMER_COM1", "Z:\\nonexistent\\c1"};
  ScopedEnv com2_{"VALOMER_COM2", "ftdi:serial=A50285BI"};
};

TEST_F(FtdiD2xxTest, EveryTimeBaseIsTheModulesValues) {
  for (const char* chip : {"ft232r", "ft232h"}) {
    standIn_.configure((std::string(chip) + ":A50285BI").c_str());
    for (const scope::TimeBase& base : scope::kTimeBases) {
      SCOPED_TRACE(::testing::Message() << chip << ", " << base.MsPerDivision() << " ms/div");
      ASSERT_NE(Module1::OpenPort("COM2"), 0);
      ASSERT_NE(Module1::PortStreaming(), nullptr);
      std::vector<std::int16_t> store(static_cast<std::size_t>(base.recordLength) + 1, -7);
      const scope::ScheduleOutcome outcome = scope::TakeRecord(store, base.recordLength);
      Module1::ClosePort();
      ASSERT_FALSE(outcome.failed);
      ASSERT_EQ(outcome.taken, base.recordLength);
      // The host runs on a busy machine here: the chip may have waited for it (then the record
      // says so), but the values are the module's all the same.
      const std::vector<std::int16_t> expected = standIn_.ModuleValues();
      ASSERT_EQ(expected.size(), static_cast<std::size_t>(base.recordLength));
      for (int i = 1; i <= base.recordLength; ++i) {
        ASSERT_EQ(store[static_cast<std::size_t>(i)], expected[static_cast<std::size_t>(i) - 1]) << "sample " << i;
      }
      standIn_.configure((std::string(chip) + ":A50285BI").c_str());
    }
  }
}

TEST_F(FtdiD2xxTest, ALoopBackCheckReadsEveryByteBack) {
  standIn_.configure("ft232h:A50285BI,jumper");
  ASSERT_NE(Module1::OpenPort("COM2"), 0);
  link::RecordStreaming* streaming = Module1::PortStreaming();
  ASSERT_NE(streaming, nullptr);
  const link::LoopbackCheck check = streaming->CheckLoopback(Module1::PortHandle, 50'000, nullptr);
  EXPECT_TRUE(check.failure.empty()) << check.failure;
  EXPECT_EQ(check.bytes, 50'000u);
  EXPECT_EQ(check.wrong, 0u);
}

TEST_F(FtdiD2xxTest, EachFailureGivesOneClearLine) {
  const struct {
    const char* name;
    const char* adapter;
    bool opens;
    const char* line;
  } cases[] = {
      {"another serial number", "ft232r:B00000XY", false,
       "valomer: ftdi:serial=A50285BI: no FTDI adapter with this serial number is plugged in\n"},
      {"a chip without bit-bang", "ft230x:A50285BI", false,
       "valomer: ftdi:serial=A50285BI: its chip (FT230X Basic UART) cannot clock its modem lines in synchronous "
       "bit-bang mode; use its COM port instead\n"},
      {"pulled out mid-record", "ft232r:A50285BI,unplug_ms=30", true,
       "valomer: record on the FTDI adapter failed: the adapter is gone (FT_IO_ERROR)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    standIn_.configure(c.adapter);
    SaidLines said;
    const bool opened = Module1::OpenPort("COM2") != 0;
    EXPECT_EQ(opened, c.opens);
    if (opened) {
      std::vector<std::int16_t> store(551, -7);
      const scope::ScheduleOutcome outcome = scope::TakeRecord(store, 550);
      EXPECT_TRUE(outcome.failed);
      EXPECT_EQ(outcome.taken, 0);
      Module1::ClosePort();
    }
    EXPECT_EQ(said.Text(), c.line);
  }
}

// Without FTDI's library the kind says so in one line, and opens nothing.
TEST(FtdiD2xxPorts, AMissingLibraryGivesOneClearLine) {
  link::FtdiD2xxPorts ports(L"ftd2xx-not-installed.dll");
  SaidLines said;
  EXPECT_EQ(ports.Open("ftdi:serial=A50285BI"), link::kInvalidHandle);
  EXPECT_EQ(said.Text(),
            "valomer: ftdi:serial=A50285BI: FTDI's D2XX library (ftd2xx.dll) is not installed; it comes with "
            "FTDI's driver for the adapter (ftdichip.com). The adapter's COM port works without it\n");
  EXPECT_TRUE(ports.Candidates().empty());
}

}  // namespace
}  // namespace valomer
