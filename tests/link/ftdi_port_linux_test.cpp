// The FTDI port kind on Linux through the real libftdi1 and libusb, against the chip's model on
// a USB bus of the test's own (umockdev, ftdi_usb_bed.h): a record at each time base is the
// module's values with each conversion one slot after the last by the chip's clock, the chip
// took exactly the record's planned stream, the kernel driver is given back; a host that stops
// reading is told late; a chip without bit-bang, an adapter that is not there or several of
// them, one pulled out mid-record and one the user may not open each give one line and leave
// the lines at rest.

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "bitbang_record.h"
#include "diagnostics.h"
#include "failure_report.h"
#include "ftdi_port_linux.h"
#include "ftdi_usb_bed.h"
#include "module1.h"
#include "port_state.h"
#include "system_ports.h"

namespace valomer::link {
namespace {

using testing::FtdiUsbBed;

// The lines a test's diagnostics wrote, captured for its life.
class CapturedLines {
 public:
  CapturedLines() : file_(std::tmpfile()), old_(base::SetDiagnosticsSink({"valomer", file_})) {}
  ~CapturedLines() {
    base::SetDiagnosticsSink(old_);
    std::fclose(file_);
  }
  std::vector<std::string> Lines() {
    std::fflush(file_);
    std::rewind(file_);
    std::vector<std::string> lines;
    char buffer[1024];
    while (std::fgets(buffer, sizeof buffer, file_) != nullptr) lines.emplace_back(buffer);
    return lines;
  }

 private:
  std::FILE* file_;
  base::DiagnosticsSink old_;
};

// The record of each time base: 550 samples times 1, 2, 5, 10 and 20.
constexpr int kRecordLengths[] = {550, 1100, 2750, 5500, 11000};

TEST(FtdiPortOnLinux, EachTimeBaseIsTheModulesValuesOnTheChipsClock) {
  for (const FtdiChip chip : {FtdiChip::Ft232r, FtdiChip::Ft232h}) {
    FtdiUsbBed bed({{.chip = chip}});
    LinuxFtdiPorts ports;
    const Handle handle = ports.Open("ftdi:serial=A50285BI");
    ASSERT_GT(handle, 0);
    RecordStreaming* streaming = ports.Streaming(handle);
    ASSERT_NE(streaming, nullptr);
    for (const int samples : kRecordLengths) {
      SCOPED_TRACE(::testing::Message() << "chip " << static_cast<int>(chip) << ", " << samples << " samples");
      const StreamedRecord record = streaming->TakeRecord(handle, samples, nullptr);
      ASSERT_EQ(record.failure, "");
      ASSERT_EQ(record.values.size(), static_cast<std::size_t>(samples));
      const FtdiUsbBed::Seen seen = bed.Look();
      // The chip took the planned stream, byte for byte; its line calls are the capture run's
      // (bitbang_record_test).
      const BitBangRecord planned(PinsOf(chip), PlanBitBangTiming(), samples);
      ASSERT_EQ(seen.clocked, planned.Stream());
      // The module's values at its conversions, the latest record's.
      ASSERT_GE(seen.moduleValues.size(), static_cast<std::size_t>(samples));
      const std::vector<std::int16_t> expected(seen.moduleValues.end() - samples, seen.moduleValues.end());
      ASSERT_EQ(record.values, expected);
      // Each conversion one slot after the last by the chip's clock, unless its clock stopped
      // (a host held off past the transfers in flight, as on a loaded test machine): then the
      // record must say so.
      const std::vector<std::int64_t> starts(seen.conversionNs.end() - samples - 1, seen.conversionNs.end());
      bool kept = true;
      for (std::size_t i = 1; i < starts.size(); ++i) kept = kept && starts[i] - starts[i - 1] == 200'000;
      if (!kept) {
        EXPECT_TRUE(record.mayHaveStalled) << "the chip's clock stopped and the record did not say so";
      }
      EXPECT_FALSE(seen.syncBitBang);
      EXPECT_FALSE(seen.modulePowered);
      EXPECT_EQ(seen.outputs & OutputMask(PinsOf(chip)), RestByte(PinsOf(chip)));
    }
    ports.Close(handle);
    const FtdiUsbBed::Seen closed = bed.Look();
    EXPECT_TRUE(closed.uart);
    EXPECT_EQ(closed.driverReleased, 1);
    EXPECT_EQ(closed.driverAttached, 1) << "ftdi_sio given the adapter back";
  }
}

// COM2 named "ftdi:..." as a user's variable names it, through the system's router. Between
// records the line calls are bit-bang bytes driven at once, and DSR is read off the pins: the
// capture run's path for a trigger, AD call for call, reads the module's value.
TEST(FtdiPortOnLinux, LineCallsBetweenRecordsDriveThePins) {
  FtdiUsbBed bed({{.chip = FtdiChip::Ft232r}}, "sim:wave=dc,offset=170");
  PortRouter router(MakePlatformPorts(), [](const std::string& variable) -> std::optional<std::string> {
    if (variable == "VALOMER_COM2") return "ftdi:serial=A50285BI";
    return std::nullopt;
  });
  const Module1::ScopedPortServices installed = Module1::UsePortServices(router);
  ASSERT_NE(Module1::OpenPort("COM2"), 0);
  ASSERT_NE(Module1::PortStreaming(), nullptr);
  Module1::SetTxd(1);
  EXPECT_TRUE(bed.Look().modulePowered);
  Module1::SetRts(1);
  Module1::SetRts(0);
  int value = 0;
  for (int bit = 0; bit < 8; ++bit) {
    value = value * 2 + Module1::ReadDsr();
    Module1::SetDtr(1);
    Module1::SetDtr(0);
  }
  EXPECT_EQ(value, 170);
  Module1::SetTxd(0);
  EXPECT_FALSE(bed.Look().modulePowered);
  Module1::ClosePort();
}

// A host that stops reading for 30 ms: the chip's buffer to the host fills and its clock stops.
// The values stay the module's; the record is told as one that may have stalled.
TEST(FtdiPortOnLinux, AHostThatStopsReadingIsToldTheChipMayHaveStalled) {
  FtdiUsbBed bed({{.chip = FtdiChip::Ft232r}});
  LinuxFtdiPorts ports;
  const Handle handle = ports.Open("ftdi:");
  ASSERT_GT(handle, 0);
  bed.PauseReadsAfter(5000, 30);
  const StreamedRecord record = ports.Streaming(handle)->TakeRecord(handle, 2750, nullptr);
  ASSERT_EQ(record.failure, "");
  EXPECT_TRUE(record.mayHaveStalled);
  EXPECT_GT(record.overrunMs, 20.0);
  const FtdiUsbBed::Seen seen = bed.Look();
  const std::vector<std::int16_t> expected(seen.moduleValues.end() - 2750, seen.moduleValues.end());
  EXPECT_EQ(record.values, expected);
  ports.Close(handle);
}

struct Refusal {
  const char* name;
  std::vector<FtdiUsbBed::Adapter> adapters;
  std::string port;
  std::string line;
  OpenFailure kind;
};

TEST(FtdiPortOnLinux, AnAdapterThatCannotServeGivesOneLineAndIsNotTouched) {
  const FtdiUsbBed::Adapter ft230x{.chip = FtdiChip::Ft231x, .serial = "DK0AB1CD", .product = "FT230X Basic UART"};
  const std::vector<Refusal> cases = {
      {"a chip without DTR and DSR", {ft230x}, "ftdi:",
       "valomer: ftdi:: the adapter's chip (FT230X Basic UART) cannot clock its modem lines in bit-bang mode; "
       "name its /dev/ttyUSB device instead\n",
       OpenFailure::NotASerialPort},
      {"no such serial number", {{}}, "ftdi:serial=X",
       "valomer: ftdi:serial=X: no FTDI adapter with the serial number X is attached\n", OpenFailure::NoSuchPort},
      {"several and none named", {{.serial = "A1"}, {.chip = FtdiChip::Ft232h, .serial = "B2"}}, "ftdi:",
       "valomer: ftdi:: several FTDI adapters are attached (A1, B2): name one, ftdi:serial=<serial number>\n",
       OpenFailure::BadSetting},
      {"a malformed name", {{}}, "ftdi:serial",
       "valomer: ftdi:serial: 'ftdi:serial' names no serial number: an FTDI adapter is named "
       "ftdi:serial=NUMBER (e.g. ftdi:serial=A50285BI), or ftdi: where it is the one attached\n",
       OpenFailure::BadSetting},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.name);
    FtdiUsbBed bed(c.adapters);
    CapturedLines lines;
    LinuxFtdiPorts ports;
    TakeLastOpenFailure();
    EXPECT_EQ(ports.Open(c.port), kInvalidHandle);
    EXPECT_EQ(lines.Lines(), std::vector<std::string>{c.line});
    EXPECT_EQ(TakeLastOpenFailure(), c.kind);
    for (std::size_t i = 0; i < c.adapters.size(); ++i) {
      const FtdiUsbBed::Seen seen = bed.Look(i);
      EXPECT_EQ(seen.vendorRequests, 0) << "adapter " << i << " was sent a request";
      EXPECT_EQ(seen.driverReleased, 0) << "adapter " << i << " lost its serial driver";
    }
  }
}

TEST(FtdiPortOnLinux, AnAdapterPulledOutMidRecordFailsTheRecordInOneLine) {
  FtdiUsbBed bed({{.chip = FtdiChip::Ft232h}});
  LinuxFtdiPorts ports;
  const Handle handle = ports.Open("ftdi:serial=A50285BI");
  ASSERT_GT(handle, 0);
  bed.UnplugAfter(20000);
  CapturedLines lines;
  const StreamedRecord record = ports.Streaming(handle)->TakeRecord(handle, 5500, nullptr);
  EXPECT_TRUE(record.values.empty());
  EXPECT_EQ(record.failure, "the adapter was unplugged");
  EXPECT_EQ(lines.Lines(),
            std::vector<std::string>{"valomer: record on the FTDI adapter failed: the adapter was unplugged\n"});
  // Nothing more reaches the gone device, and closing it is quiet.
  ports.Close(handle);
  EXPECT_EQ(lines.Lines().size(), 1u);
}

// Run as nobody (CMake): the device node of mode 000 is what a user meets without the udev rule.
TEST(FtdiPortOnLinuxAsUser, NoAccessSaysHowToGetIt) {
  if (::geteuid() == 0) GTEST_SKIP() << "root opens a node of mode 000";
  FtdiUsbBed bed({FtdiUsbBed::Adapter{}});
  bed.DenyAccess();
  CapturedLines lines;
  LinuxFtdiPorts ports;
  TakeLastOpenFailure();
  EXPECT_EQ(ports.Open("ftdi:serial=A50285BI"), kInvalidHandle);
  const std::vector<std::string> said = lines.Lines();
  ASSERT_EQ(said.size(), 1u);
  EXPECT_NE(said[0].find("udev rule"), std::string::npos) << said[0];
  EXPECT_NE(said[0].find("dialout"), std::string::npos) << said[0];
  EXPECT_EQ(TakeLastOpenFailure(), OpenFailure::AccessDenied);
  EXPECT_EQ(bed.Look().vendorRequests, 0);
}

}  // namespace
}  // namespace valomer::link
