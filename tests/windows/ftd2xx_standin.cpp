// A stand-in for FTDI's ftd2xx.dll, of the tests' own: the D2XX functions the FTDI port kind
// calls, exported under their names, driving the model of an FTDI chip (tests/support) with the
// simulated module behind its pins, on the host's real clock. Put beside a test program, it is
// what LoadLibrary finds first, so the port kind's whole D2XX path runs as it would on an
// adapter. It stands in for FTDI's driver too: what the driver does on its own (moving the
// bytes to and from the chip's endpoints) is done in every call and, between calls, by a
// thread of the stand-in's own, as FTDI's driver keeps transfers in flight in the kernel: the
// chip is fed and read even while the host is busy elsewhere.
//
// One adapter, set by StandIn_Configure: "<chip>:<serial>[,jumper][,unplug_ms=N]", the chip one
// of ft232r, ft232h, ft231x, ft230x (which has no modem pins in bit-bang mode); by default
// "ft232r:A50285BI". StandIn_ConversionValues gives the module's values at its conversions
// after the thrown-away one, as the tests compare a record with.

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "ftdi_chip_model.h"
#include "ftdi_d2xx_api.h"
#include "signal_spec.h"
#include "simulated_module.h"

namespace {

using valomer::link::FtdiChip;
using valomer::link::SimulatedModule;
using valomer::testing::FtdiChipModel;
namespace d2xx = valomer::link::d2xx;

constexpr const char* kSignal = "sim:wave=sine,freq=7,amp=127,offset=128";
// What FTDI's driver holds for the host in each direction.
constexpr std::size_t kDriverBuffer = 64 * 1024;

std::int64_t NowNs() {
  static const auto start = std::chrono::steady_clock::now();
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
}

struct Adapter {
  std::string kind = "ft232r";
  std::string serial = "A50285BI";
  bool jumper = false;
  std::int64_t unplugAfterNs = -1;  // after synchronous bit-bang is set

  valomer::link::SignalSpec spec = valomer::link::ParseSignalSpec(kSignal).spec;
  SimulatedModule::TimePoint clock{};
  SimulatedModule module{spec, [this] { return clock; }};
  std::unique_ptr<FtdiChipModel> chip;
  bool open = false;
  bool gone = false;
  std::int64_t unplugAtNs = -1;
  std::deque<std::uint8_t> toChip;
  std::deque<std::uint8_t> fromChip;
  ULONG writeTimeoutMs = 0;

  FtdiChip Chip() const {
    if (kind == "ft232h") return FtdiChip::Ft232h;
    if (kind == "ft231x" || kind == "ft230x") return FtdiChip::Ft231x;
    return FtdiChip::Ft232r;
  }
  ULONG Type() const {
    if (kind == "ft232h") return d2xx::kDevice232H;
    if (kind == "ft231x" || kind == "ft230x") return d2xx::kDeviceXSeries;
    return d2xx::kDevice232R;
  }
  const char* Description() const {
    if (kind == "ft232h") return "Single RS232-HS";
    if (kind == "ft231x") return "FT231X USB UART";
    if (kind == "ft230x") return "FT230X Basic UART";
    return "FT232R USB UART";
  }
  void Build() {
    chip = std::make_unique<FtdiChipModel>(Chip(), module);
    if (kind == "ft230x") chip->RefuseBitBang();
    if (jumper) chip->JumperDtrToDsr();
    chip->beforeStep = [this](std::int64_t ns) { clock = SimulatedModule::TimePoint{} + std::chrono::nanoseconds(ns); };
  }

  // What the driver does meanwhile: the bytes waiting for the chip sent as it takes them, its
  // packets read, their status bytes left out.
  bool Pump() {
    const std::int64_t now = NowNs();
    if (unplugAtNs >= 0 && now >= unplugAtNs) chip->Unplug();
    if (!toChip.empty()) {
      const std::vector<std::uint8_t> bytes(toChip.begin(),
                                            toChip.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(toChip.size(), 4096)));
      const auto taken = chip->BulkOut(now, bytes);
      if (!taken) return Gone();
      toChip.erase(toChip.begin(), toChip.begin() + static_cast<std::ptrdiff_t>(*taken));
    }
    while (fromChip.size() < kDriverBuffer) {
      const auto packet = chip->BulkIn(now);
      if (!packet) return Gone();
      if (packet->size() <= FtdiChipModel::kStatusBytes) break;
      fromChip.insert(fromChip.end(), packet->begin() + FtdiChipModel::kStatusBytes, packet->end());
    }
    return true;
  }
  bool Gone() {
    gone = true;
    return false;
  }
  bool Control(std::uint8_t request, std::uint16_t value, std::uint16_t index = 0) {
    return !gone && chip->Control(NowNs(), request, value, index);
  }
};

std::mutex guard;
Adapter& TheAdapter() {
  static Adapter* adapter = [] {
    auto* made = new Adapter;
    made->Build();
    return made;
  }();
  return *adapter;
}

// The driver's own work between the host's calls: spinning while bytes wait for the chip (its
// buffer from the host lasts a millisecond on the FT232R), resting a millisecond otherwise. It
// runs until the process ends; the adapter it works on is never freed, and the stand-in stays
// loaded once it runs (pinned), so that the program's last FreeLibrary does not take its code away.
void StartDriver() {
  static std::once_flag started;
  std::call_once(started, [] {
    HMODULE self = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       reinterpret_cast<LPCWSTR>(&StartDriver), &self);
    std::thread([] {
      for (;;) {
        bool busy = false;
        {
          const std::scoped_lock lock(guard);
          Adapter& adapter = TheAdapter();
          if (adapter.open && !adapter.gone) {
            adapter.Pump();
            busy = !adapter.toChip.empty();
          }
        }
        Sleep(busy ? 0 : 1);
      }
    }).detach();
  });
}

Adapter* Of(d2xx::FT_HANDLE handle) {
  Adapter& adapter = TheAdapter();
  return handle == &adapter && adapter.open ? &adapter : nullptr;
}

d2xx::FT_STATUS Done(bool ok) { return ok ? d2xx::kOk : d2xx::kIoError; }

// D2XX's divisor for a baud rate: 3 MHz over the rate to an eighth, coded as the chip takes it.
std::uint32_t EncodedDivisor(ULONG baud) {
  static constexpr std::uint32_t kEighthCode[] = {0, 3, 2, 4, 1, 5, 6, 7};
  const auto eighths = static_cast<std::uint32_t>((3'000'000ull * 8 + baud / 2) / baud);
  return (eighths / 8) | (kEighthCode[eighths % 8] << 14);
}

}  // namespace

#define STANDIN_EXPORT extern "C" __declspec(dllexport)

STANDIN_EXPORT void StandIn_Configure(const char* text) {
  const std::scoped_lock lock(guard);
  Adapter& adapter = TheAdapter();
  const std::string given(text);
  const std::size_t colon = given.find(':');
  adapter.kind = given.substr(0, colon);
  std::string rest = colon == std::string::npos ? "" : given.substr(colon + 1);
  const std::size_t comma = rest.find(',');
  adapter.serial = rest.substr(0, comma);
  const std::string options = comma == std::string::npos ? "" : rest.substr(comma);
  adapter.jumper = options.find(",jumper") != std::string::npos;
  const std::size_t unplug = options.find(",unplug_ms=");
  adapter.unplugAfterNs = unplug == std::string::npos ? -1 : std::stoll(options.substr(unplug + 11)) * 1'000'000;
  adapter.open = false;
  adapter.gone = false;
  adapter.unplugAtNs = -1;
  adapter.toChip.clear();
  adapter.fromChip.clear();
  adapter.module.ClearConversionStarts();
  adapter.Build();
}

STANDIN_EXPORT int StandIn_ConversionValues(short* values, int most) {
  const std::scoped_lock lock(guard);
  Adapter& adapter = TheAdapter();
  std::mt19937 noNoise;
  const auto starts = adapter.module.ConversionStarts();
  int count = 0;
  for (std::size_t i = 1; i < starts.size() && count < most; ++i) {
    const double seconds = std::chrono::duration<double>(starts[i] - SimulatedModule::TimePoint{}).count();
    values[count++] = static_cast<short>(valomer::link::SignalValue(adapter.spec, seconds, noNoise));
  }
  return count;
}

STANDIN_EXPORT d2xx::FT_STATUS WINAPI FT_CreateDeviceInfoList(DWORD* devices) {
  *devices = 1;
  return d2xx::kOk;
}

STANDIN_EXPORT d2xx::FT_STATUS WINAPI FT_GetDeviceInfoList(d2xx::DeviceListInfoNode* list, DWORD* devices) {
  const std::scoped_lock lock(guard);
  const Adapter& adapter = TheAdapter();
  if (*devices < 1) return d2xx::kInvalidParameter;
  *list = {};
  list->flags = adapter.open ? d2xx::kFlagOpened : 0;
  list->type = adapter.Type();
  list->id = 0x04036001;
  std::strncpy(list->serialNumber, adapter.serial.c_str(), sizeof list->serialNumber - 1);
  std::strncpy(list->description, adapter.Description(), sizeof list->description - 1);
  *devices = 1;
  return d2xx::kOk;
}

STANDIN_EXPORT d2xx::FT_STATUS WINAPI FT_OpenEx(void* arg, DWORD flags, d2xx::FT_HANDLE* handle) {
  const std::scoped_lock lock(guard);
  Adapter& adapter = TheAdapter();
  if (flags != d2xx::kOpenBySerialNumber || arg == nullptr) return d2xx::kInvalidParameter;
  if (adapter.serial != static_cast<const char*>(arg) || adapter.gone) return d2xx::kDeviceNotFound;
  if (adapter.open) return d2xx::kDeviceNotOpened;
  adapter.open = true;
  *handle = &adapter;
  StartDriver();
  return d2xx::kOk;
}

STANDIN_EXPORT d2xx::FT_STATUS WINAPI FT_Close(d2xx::FT_HANDLE handle) {
  const std::scoped_lock lock(guard);
  Adapter* adapter = Of(handle);
  if (adapter == nullptr) return d2xx::kInvalidHandle;
  adapter->open = false;
  return d2xx::kOk;
}

STANDIN_EXPORT d2xx::FT_STATUS WINAPI FT_GetDeviceInfo(d2xx::FT_HANDLE handle, ULONG* type, DWORD* id, char* serial,
                                                       char* description, void*) {
  const std::scoped_lock lock(guard);
  Adapter* adapter = Of(handle);
  if (adapter == nullptr) return d2xx::kInvalidHandle;
  *type = adapter->Type();
  *id = 0x04036001;
  std::strncpy(serial, adapter->serial.c_str(), 15);
  std::strncpy(description, adapter->Description(), 63);
  return d2xx::kOk;
}

STANDIN_EXPORT d2xx::FT_STATUS WINAPI FT_ResetDevice(d2xx::FT_HANDLE handle) {
  const std::scoped_lock lock(guard);
  Adapter* adapter = Of(handle);
  if (adapter == nullptr) return d2xx::kInvalidHandle;
  adapter->toChip.clear();
  adapter->fromChip.clear();
  return Done(adapter->Control(FtdiChipModel::kReset, 0));
}

STANDIN_EXPORT d2xx::FT_STATUS WINAPI FT_Purge(d2xx::FT_HANDLE handle, ULONG mask) {
  const std::scoped_lock lock(guard);
  Adapter* adapter = Of(handle);
  if (adapter == nullptr) return d2xx::kInvalidHandle;
  bool ok = true;
  if ((mask & d2xx::kPurgeRx) != 0) {
    adapter->fromChip.clear();
    ok = ok && adapter->Control(FtdiChipModel::kReset, 2);
  }
  if ((mask & d2xx::kPurgeTx) != 0) {
    adapter->toChip.clear();
    ok = ok && adapter->Control(FtdiChipModel::kReset, 1);
  }
  return Done(ok);
}

STANDIN_EXPORT d2xx::FT_STATUS WINAPI FT_SetBitMode(d2xx::FT_HANDLE handle, UCHAR mask, UCHAR mode) {
  const std::scoped_lock lock(guard);
  Adapter* adapter = Of(handle);
  if (adapter == nullptr) return d2xx::kInvalidHandle;
  if (adapter->gone) return d2xx::kIoError;
  if (!adapter->Control(FtdiChipModel::kBitMode, static_cast<std::uint16_t>(mode << 8 | mask))) {
    return d2xx::kNotSupported;
  }
  if (mode == d2xx::kModeSyncBitBang && adapter->unplugAfterNs >= 0) {
    adapter->unplugAtNs = NowNs() + adapter->unplugAfterNs;
  }
  return d2xx::kOk;
}

STANDIN_EXPORT d2xx::FT_STATUS WINAPI FT_SetBaudRate(d2xx::FT_HANDLE handle, ULONG baud) {
  const std::scoped_lock lock(guard);
  Adapter* adapter = Of(handle);
  if (adapter == nullptr) return d2xx::kInvalidHandle;
  if (baud == 0) return d2xx::kInvalidParameter;
  const std::uint32_t divisor = EncodedDivisor(baud);
  return Done(adapter->Control(FtdiChipModel::kBaudRate, static_cast<std::uint16_t>(divisor & 0xFFFF),
                               static_cast<std::uint16_t>(divisor >> 16)));
}

STANDIN_EXPORT d2xx::FT_STATUS WINAPI FT_SetLatencyTimer(d2xx::FT_HANDLE handle, UCHAR ms) {
  const std::scoped_lock lock(guard);
  Adapter* adapter = Of(handle);
  if (adapter == nullptr) return d2xx::kInvalidHandle;
  return Done(adapter->Control(FtdiChipModel::kLatencyTimer, ms));
}

STANDIN_EXPORT d2xx::FT_STATUS WINAPI FT_SetTimeouts(d2xx::FT_HANDLE handle, ULONG, ULONG writeMs) {
  const std::scoped_lock lock(guard);
  Adapter* adapter = Of(handle);
  if (adapter == nullptr) return d2xx::kInvalidHandle;
  adapter->writeTimeoutMs = writeMs;
  return d2xx::kOk;
}

// Blocks until the driver has taken every byte, or the write time-out has passed (then fewer,
// and still FT_OK, as D2XX does).
STANDIN_EXPORT d2xx::FT_STATUS WINAPI FT_Write(d2xx::FT_HANDLE handle, void* buffer, DWORD bytes, DWORD* written) {
  const auto* data = static_cast<const std::uint8_t*>(buffer);
  *written = 0;
  const std::int64_t startNs = NowNs();
  for (;;) {
    {
      const std::scoped_lock lock(guard);
      Adapter* adapter = Of(handle);
      if (adapter == nullptr) return d2xx::kInvalidHandle;
      if (!adapter->Pump()) return d2xx::kIoError;
      const std::size_t room = kDriverBuffer / 16 - std::min(adapter->toChip.size(), kDriverBuffer / 16);
      const auto take = static_cast<DWORD>(std::min<std::size_t>(room, bytes - *written));
      adapter->toChip.insert(adapter->toChip.end(), data + *written, data + *written + take);
      *written += take;
      if (!adapter->Pump()) return d2xx::kIoError;
      if (*written == bytes) return d2xx::kOk;
      if (adapter->writeTimeoutMs > 0 && NowNs() - startNs > std::int64_t{adapter->writeTimeoutMs} * 1'000'000) {
        return d2xx::kOk;
      }
    }
    Sleep(0);
  }
}

STANDIN_EXPORT d2xx::FT_STATUS WINAPI FT_GetQueueStatus(d2xx::FT_HANDLE handle, DWORD* waiting) {
  const std::scoped_lock lock(guard);
  Adapter* adapter = Of(handle);
  if (adapter == nullptr) return d2xx::kInvalidHandle;
  if (!adapter->Pump()) return d2xx::kIoError;
  *waiting = static_cast<DWORD>(adapter->fromChip.size());
  return d2xx::kOk;
}

STANDIN_EXPORT d2xx::FT_STATUS WINAPI FT_Read(d2xx::FT_HANDLE handle, void* buffer, DWORD bytes, DWORD* read) {
  const std::scoped_lock lock(guard);
  Adapter* adapter = Of(handle);
  if (adapter == nullptr) return d2xx::kInvalidHandle;
  if (!adapter->Pump()) return d2xx::kIoError;
  const auto take = static_cast<DWORD>(std::min<std::size_t>(bytes, adapter->fromChip.size()));
  std::copy_n(adapter->fromChip.begin(), take, static_cast<std::uint8_t*>(buffer));
  adapter->fromChip.erase(adapter->fromChip.begin(), adapter->fromChip.begin() + take);
  *read = take;
  return d2xx::kOk;
}

// The UART's lines: the model's chip takes the modem control request and leaves the lines as
// they are (between records they are at rest).
#define STANDIN_LINE(name)                                                 \
  STANDIN_EXPORT d2xx::FT_STATUS WINAPI name(d2xx::FT_HANDLE handle) {     \
    const std::scoped_lock lock(guard);                                    \
    Adapter* adapter = Of(handle);                                         \
    if (adapter == nullptr) return d2xx::kInvalidHandle;                   \
    return Done(adapter->Control(FtdiChipModel::kModemControl, 0));        \
  }
STANDIN_LINE(FT_SetRts)
STANDIN_LINE(FT_ClrRts)
STANDIN_LINE(FT_SetDtr)
STANDIN_LINE(FT_ClrDtr)
STANDIN_LINE(FT_SetBreakOn)
STANDIN_LINE(FT_SetBreakOff)

STANDIN_EXPORT d2xx::FT_STATUS WINAPI FT_GetModemStatus(d2xx::FT_HANDLE handle, ULONG* status) {
  const std::scoped_lock lock(guard);
  Adapter* adapter = Of(handle);
  if (adapter == nullptr) return d2xx::kInvalidHandle;
  if (adapter->gone) return d2xx::kIoError;
  *status = 0;
  return d2xx::kOk;
}
