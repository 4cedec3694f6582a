#include "ftdi_port_windows.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>

#include "bitbang_record.h"
#include "bitbang_stream.h"
#include "failure_report.h"
#include "ftdi_d2xx_api.h"
#include "ftdi_port_name.h"

namespace valomer::link {

namespace {

using d2xx::FT_HANDLE;
using d2xx::FT_STATUS;

// D2XX's status by its name in the Programmer's Guide, for the line on stderr.
std::string StatusName(FT_STATUS status) {
  static constexpr const char* kNames[] = {
      "FT_OK", "FT_INVALID_HANDLE", "FT_DEVICE_NOT_FOUND", "FT_DEVICE_NOT_OPENED", "FT_IO_ERROR",
      "FT_INSUFFICIENT_RESOURCES", "FT_INVALID_PARAMETER", "FT_INVALID_BAUD_RATE",
      "FT_DEVICE_NOT_OPENED_FOR_ERASE", "FT_DEVICE_NOT_OPENED_FOR_WRITE", "FT_FAILED_TO_WRITE_DEVICE",
      "FT_EEPROM_READ_FAILED", "FT_EEPROM_WRITE_FAILED", "FT_EEPROM_ERASE_FAILED", "FT_EEPROM_NOT_PRESENT",
      "FT_EEPROM_NOT_PROGRAMMED", "FT_INVALID_ARGS", "FT_NOT_SUPPORTED", "FT_OTHER_ERROR"};
  if (status < std::size(kNames)) return kNames[status];
  return "D2XX status " + std::to_string(status);
}

// The chip that an FT_DEVICE type names, where its modem pins work in synchronous bit-bang
// mode. The X series shares one type: the FT231X has the modem pins, the FT230X (its
// description says so) has none.
std::optional<FtdiChip> ChipOf(ULONG type, std::string_view description) {
  switch (type) {
    case d2xx::kDevice232R:
      return FtdiChip::Ft232r;
    case d2xx::kDevice232H:
      return FtdiChip::Ft232h;
    case d2xx::kDevice2232H:
      return FtdiChip::Ft2232h;
    case d2xx::kDevice4232H:
      return FtdiChip::Ft4232h;
    case d2xx::kDeviceXSeries:
      if (description.find("230X") != std::string_view::npos) return std::nullopt;
      return FtdiChip::Ft231x;
    default:
      return std::nullopt;
  }
}

// A fixed-size text field of D2XX, which may fill its array without a terminating NUL.
std::string FieldText(const char* field, std::size_t size) {
  return std::string(field, strnlen(field, size));
}

// The first handle given out, and the step between handles: odd, well apart from kernel
// handles (multiples of four, small) and from the simulated ports' range.
constexpr Handle kFirstHandle = 0x46540001;
constexpr Handle kHandleStep = 2;
constexpr Handle kLastHandle = 0x4654FFFF;

// A write goes in pieces of this size, so that the readings come back while the stream goes
// out; a piece lasts about 33 ms at the chip's rate, and D2XX's own buffers hold several.
constexpr DWORD kWritePiece = 4096;
// A call that the chip does not answer in this long finds it gone.
constexpr ULONG kCallTimeoutMs = 1000;

}  // namespace

// ftd2xx.dll, loaded, with the functions the port kind calls.
class D2xxLibrary {
 public:
  static std::unique_ptr<D2xxLibrary> Load(const std::wstring& name, std::string& why) {
    // Only the system's search order (the program's folder, System32): never the current
    // folder, where a document's folder could hold any DLL.
    const HMODULE module = LoadLibraryExW(name.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    if (module == nullptr) {
      why = "FTDI's D2XX library (ftd2xx.dll) is not installed; it comes with FTDI's driver for the adapter "
            "(ftdichip.com). The adapter's COM port works without it";
      return nullptr;
    }
    std::unique_ptr<D2xxLibrary> library(new D2xxLibrary(module));
    if (const char* missing = library->Resolve()) {
      why = "ftd2xx.dll has no " + std::string(missing) + ": it is not FTDI's D2XX library, or too old a one";
      return nullptr;
    }
    return library;
  }
  ~D2xxLibrary() { FreeLibrary(module_); }
  D2xxLibrary(const D2xxLibrary&) = delete;
  D2xxLibrary& operator=(const D2xxLibrary&) = delete;

  d2xx::OpenEx openEx = nullptr;
  d2xx::Close close = nullptr;
  d2xx::ResetDevice resetDevice = nullptr;
  d2xx::Purge purge = nullptr;
  d2xx::SetBitMode setBitMode = nullptr;
  d2xx::SetBaudRate setBaudRate = nullptr;
  d2xx::SetLatencyTimer setLatencyTimer = nullptr;
  d2xx::SetTimeouts setTimeouts = nullptr;
  d2xx::Write write = nullptr;
  d2xx::Read read = nullptr;
  d2xx::GetQueueStatus getQueueStatus = nullptr;
  d2xx::GetDeviceInfo getDeviceInfo = nullptr;
  d2xx::CreateDeviceInfoList createDeviceInfoList = nullptr;
  d2xx::GetDeviceInfoList getDeviceInfoList = nullptr;
  d2xx::Line setRts = nullptr;
  d2xx::Line clrRts = nullptr;
  d2xx::Line setDtr = nullptr;
  d2xx::Line clrDtr = nullptr;
  d2xx::Line setBreakOn = nullptr;
  d2xx::Line setBreakOff = nullptr;
  d2xx::GetModemStatus getModemStatus = nullptr;

 private:
  explicit D2xxLibrary(HMODULE module) : module_(module) {}

  // Every function looked up; the name of the first one missing, else nothing.
  const char* Resolve() {
    const char* missing = nullptr;
    const auto find = [&](auto& function, const char* name) {
      // GetProcAddress gives a generic function pointer; the guide gives each its real type.
      function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(
          reinterpret_cast<void*>(GetProcAddress(module_, name)));
      if (function == nullptr && missing == nullptr) missing = name;
    };
    find(openEx, "FT_OpenEx");
    find(close, "FT_Close");
    find(resetDevice, "FT_ResetDevice");
    find(purge, "FT_Purge");
    find(setBitMode, "FT_SetBitMode");
    find(setBaudRate, "FT_SetBaudRate");
    find(setLatencyTimer, "FT_SetLatencyTimer");
    find(setTimeouts, "FT_SetTimeouts");
    find(write, "FT_Write");
    find(read, "FT_Read");
    find(getQueueStatus, "FT_GetQueueStatus");
    find(getDeviceInfo, "FT_GetDeviceInfo");
    find(createDeviceInfoList, "FT_CreateDeviceInfoList");
    find(getDeviceInfoList, "FT_GetDeviceInfoList");
    find(setRts, "FT_SetRts");
    find(clrRts, "FT_ClrRts");
    find(setDtr, "FT_SetDtr");
    find(clrDtr, "FT_ClrDtr");
    find(setBreakOn, "FT_SetBreakOn");
    find(setBreakOff, "FT_SetBreakOff");
    find(getModemStatus, "FT_GetModemStatus");
    return missing;
  }

  HMODULE module_;
};

namespace {

// The chip in synchronous bit-bang mode through D2XX, for the record's stream.
class D2xxTransport final : public BitBangTransport {
 public:
  D2xxTransport(const D2xxLibrary& d2xx, FT_HANDLE handle) : d2xx_(d2xx), handle_(handle) {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    ticksPerMs_ = static_cast<double>(frequency.QuadPart) / 1000.0;
  }

  bool Start(std::uint8_t mask, std::uint32_t divisor, int latencyMs, std::string& why) override {
    // D2XX takes a baud rate and works the divisor out itself, to an eighth: 3 MHz over the
    // divisor, rounded down, gives back the same whole divisor.
    const auto baud = static_cast<ULONG>(3'000'000u / std::max<std::uint32_t>(divisor, 1));
    FT_STATUS status = d2xx_.setLatencyTimer(handle_, static_cast<UCHAR>(latencyMs));
    if (status == d2xx::kOk) status = d2xx_.setBaudRate(handle_, baud);
    if (status == d2xx::kOk) status = d2xx_.setBitMode(handle_, mask, d2xx::kModeSyncBitBang);
    if (status == d2xx::kOk) status = d2xx_.purge(handle_, d2xx::kPurgeRx | d2xx::kPurgeTx);
    if (status != d2xx::kOk) why = "the adapter refused synchronous bit-bang mode (" + StatusName(status) + ")";
    return status == d2xx::kOk;
  }

  long Write(std::span<const std::uint8_t> bytes, std::string& why) override {
    DWORD written = 0;
    const auto piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), kWritePiece));
    // FT_Write does not change the bytes; its parameter is not const all the same.
    const FT_STATUS status = d2xx_.write(handle_, const_cast<std::uint8_t*>(bytes.data()), piece, &written);
    if (status != d2xx::kOk) {
      why = "the adapter is gone (" + StatusName(status) + ")";
      return -1;
    }
    return static_cast<long>(written);
  }

  bool Read(std::vector<std::uint8_t>& readings, std::string& why) override {
    DWORD waiting = 0;
    FT_STATUS status = d2xx_.getQueueStatus(handle_, &waiting);
    if (status == d2xx::kOk && waiting == 0) {
      // Nothing yet: a millisecond is some 125 readings, which D2XX's buffer keeps meanwhile.
      Sleep(1);
      return true;
    }
    if (status == d2xx::kOk) {
      const std::size_t at = readings.size();
      readings.resize(at + waiting);
      DWORD got = 0;
      status = d2xx_.read(handle_, readings.data() + at, waiting, &got);
      readings.resize(at + (status == d2xx::kOk ? got : 0));
    }
    if (status != d2xx::kOk) {
      why = "the adapter is gone (" + StatusName(status) + ")";
      return false;
    }
    return true;
  }

  void Finish() override {
    d2xx_.setBitMode(handle_, 0, d2xx::kModeReset);
    d2xx_.purge(handle_, d2xx::kPurgeRx | d2xx::kPurgeTx);
    d2xx_.clrRts(handle_);
    d2xx_.clrDtr(handle_);
    d2xx_.setBreakOff(handle_);
  }

  double NowMs() override {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) / ticksPerMs_;
  }

 private:
  const D2xxLibrary& d2xx_;
  FT_HANDLE handle_;
  double ticksPerMs_ = 1.0;
};

}  // namespace

// One opened adapter: its D2XX handle, its chip, and its records.
class FtdiD2xxPorts::Adapter final : public RecordStreaming {
 public:
  Adapter(const D2xxLibrary& d2xx, FT_HANDLE handle, FtdiChip chip)
      : d2xx_(d2xx), handle_(handle), pins_(PinsOf(chip)), transport_(d2xx, handle) {}
  ~Adapter() override { d2xx_.close(handle_); }
  Adapter(const Adapter&) = delete;
  Adapter& operator=(const Adapter&) = delete;

  StreamedRecord TakeRecord(Handle, int samples, const std::atomic<bool>* stop) override {
    return StreamBitBangRecord(transport_, pins_, samples, stop);
  }
  LoopbackCheck CheckLoopback(Handle, std::size_t bytes, const std::atomic<bool>* stop) override {
    return CheckBitBangLoopback(transport_, pins_, bytes, stop);
  }

  FT_HANDLE Native() const { return handle_; }

 private:
  const D2xxLibrary& d2xx_;
  FT_HANDLE handle_;
  ModemPins pins_;
  D2xxTransport transport_;
};

FtdiD2xxPorts::FtdiD2xxPorts(std::wstring library) : libraryName_(std::move(library)), next_(kFirstHandle) {}

// The adapters close before the library goes.
FtdiD2xxPorts::~FtdiD2xxPorts() { adapters_.clear(); }

bool FtdiD2xxPorts::IsItsHandle(Handle handle) {
  return handle >= kFirstHandle && handle <= kLastHandle && (handle & 1) == 1;
}

D2xxLibrary* FtdiD2xxPorts::Library(std::string& why) {
  // Loaded once, at the first need; a missing one is looked for again at the next open, in
  // case the driver was installed meanwhile.
  if (!library_) library_ = D2xxLibrary::Load(libraryName_, why);
  return library_.get();
}

Handle FtdiD2xxPorts::Open(const std::string& name) {
  std::string why;
  const std::optional<FtdiPortAddress> address = ParseFtdiPortName(name, why);
  if (!address) {
    ReportOpenFailure(name, why.empty() ? "is no FTDI adapter's name" : why, OpenFailure::BadSetting);
    return kInvalidHandle;
  }
  D2xxLibrary* d2xx = Library(why);
  if (d2xx == nullptr) {
    ReportOpenFailure(name, why, OpenFailure::NoSuchPort);
    return kInvalidHandle;
  }
  if (next_ > kLastHandle) {
    ReportOpenFailure(name, "too many openings in one run", OpenFailure::Unknown);
    return kInvalidHandle;
  }
  FT_HANDLE native = nullptr;
  std::string serial = address->serial;
  if (serial.empty()) {  // "ftdi:": the one adapter attached
    const std::vector<PortCandidate> attached = Candidates();
    if (attached.size() != 1) {
      ReportOpenFailure(name,
                        attached.empty() ? "no FTDI adapter whose chip has bit-bang is plugged in"
                                         : "several FTDI adapters are plugged in: name one, ftdi:serial=NUMBER",
                        attached.empty() ? OpenFailure::NoSuchPort : OpenFailure::BadSetting);
      return kInvalidHandle;
    }
    serial = ParseFtdiPortName(attached.front().device, why).value_or(FtdiPortAddress{}).serial;
  }
  const FT_STATUS opened = d2xx->openEx(serial.data(), d2xx::kOpenBySerialNumber, &native);
  if (opened != d2xx::kOk) {
    switch (opened) {
      case d2xx::kDeviceNotFound:
        ReportOpenFailure(name, "no FTDI adapter with this serial number is plugged in", OpenFailure::NoSuchPort);
        break;
      case d2xx::kDeviceNotOpened:
        ReportOpenFailure(name, "the adapter did not open: another program holds it (its COM port?)",
                          OpenFailure::HeldElsewhere);
        break;
      default:
        ReportOpenFailure(name, "the adapter did not open (" + StatusName(opened) + ")", OpenFailure::Unknown);
        break;
    }
    return kInvalidHandle;
  }
  ULONG type = 0;
  DWORD id = 0;
  char serialText[16] = {};
  char description[64] = {};
  const FT_STATUS info = d2xx->getDeviceInfo(native, &type, &id, serialText, description, nullptr);
  const std::optional<FtdiChip> chip =
      info == d2xx::kOk ? ChipOf(type, FieldText(description, sizeof description)) : std::nullopt;
  if (!chip) {
    d2xx->close(native);
    ReportOpenFailure(name,
                      "its chip (" + Printable(FieldText(description, sizeof description)) +
                          ") cannot clock its modem lines in synchronous bit-bang mode; use its COM port instead",
                      OpenFailure::NotASerialPort);
    return kInvalidHandle;
  }
  // The chip as a UART with the lines at rest, whatever a program before left it in.
  FT_STATUS status = d2xx->resetDevice(native);
  if (status == d2xx::kOk) status = d2xx->setBitMode(native, 0, d2xx::kModeReset);
  if (status == d2xx::kOk) status = d2xx->setTimeouts(native, kCallTimeoutMs, kCallTimeoutMs);
  if (status == d2xx::kOk) status = d2xx->clrRts(native);
  if (status == d2xx::kOk) status = d2xx->clrDtr(native);
  if (status == d2xx::kOk) status = d2xx->setBreakOff(native);
  if (status != d2xx::kOk) {
    d2xx->close(native);
    ReportOpenFailure(name, "the adapter did not answer (" + StatusName(status) + ")", OpenFailure::Unknown);
    return kInvalidHandle;
  }
  const Handle handle = next_;
  next_ += kHandleStep;
  adapters_[handle] = std::make_unique<Adapter>(*d2xx, native, *chip);
  return handle;
}

void FtdiD2xxPorts::Close(Handle handle) { adapters_.erase(handle); }

void FtdiD2xxPorts::EscapeFunction(Handle handle, Escape code) {
  const auto found = adapters_.find(handle);
  if (found == adapters_.end()) return;
  const FT_HANDLE native = found->second->Native();
  switch (code) {
    case Escape::SetRts:
      library_->setRts(native);
      break;
    case Escape::ClrRts:
      library_->clrRts(native);
      break;
    case Escape::SetDtr:
      library_->setDtr(native);
      break;
    case Escape::ClrDtr:
      library_->clrDtr(native);
      break;
    case Escape::SetBreak:
      library_->setBreakOn(native);
      break;
    case Escape::ClrBreak:
      library_->setBreakOff(native);
      break;
  }
}

void FtdiD2xxPorts::GetModemStatus(Handle handle, std::uint32_t& status) {
  const auto found = adapters_.find(handle);
  if (found == adapters_.end()) return;
  ULONG word = 0;
  // The low byte holds CTS, DSR, RI and DCD at the bits of Windows' own word; the next one
  // the line status, which the lines do not need.
  if (library_->getModemStatus(found->second->Native(), &word) == d2xx::kOk) status = word & 0xF0u;
}

RecordStreaming* FtdiD2xxPorts::Streaming(Handle handle) {
  const auto found = adapters_.find(handle);
  return found == adapters_.end() ? nullptr : found->second.get();
}

std::vector<PortCandidate> FtdiD2xxPorts::Candidates() {
  std::string why;
  D2xxLibrary* d2xx = Library(why);
  if (d2xx == nullptr) return {};
  DWORD count = 0;
  if (d2xx->createDeviceInfoList(&count) != d2xx::kOk || count == 0) return {};
  std::vector<d2xx::DeviceListInfoNode> nodes(count);
  if (d2xx->getDeviceInfoList(nodes.data(), &count) != d2xx::kOk) return {};
  nodes.resize(std::min<std::size_t>(count, nodes.size()));
  std::vector<PortCandidate> candidates;
  for (const d2xx::DeviceListInfoNode& node : nodes) {
    const std::string serial = FieldText(node.serialNumber, sizeof node.serialNumber);
    const std::string description = FieldText(node.description, sizeof node.description);
    std::string ignored;
    const std::string name = FtdiPortName({serial});
    if (!ChipOf(node.type, description) || !ParseFtdiPortName(name, ignored)) continue;
    // The label is what the port list shows: the chip's own description and serial number.
    candidates.push_back({name, Printable(description) + " (" + serial + ")", true});
  }
  return candidates;
}

}  // namespace valomer::link
