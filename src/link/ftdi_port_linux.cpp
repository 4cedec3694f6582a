// Port kind "ftdi": an FTDI adapter whose chip clocks a whole record itself.
//
// Names (a settings line's value or VALOMER_COMn), in the manner of libsigrok's serial kinds:
//
//     ftdi:serial=<serial number>    the adapter of that serial number (as lsusb -v, udev's
//                                    ID_SERIAL_SHORT and the by-id names show it)
//     ftdi:                          the one adapter of such a chip attached; with several the
//                                    open fails and names them
//     /dev/serial/by-id/usb-FTDI_...  the by-id path of a chip with bit-bang (its first
//                                    interface) means the same as its ftdi:serial=..., so a
//                                    user's existing setting gains the chip's timing at once;
//     tty:<path>                     forces the tty path for any device (system_ports_linux.cpp)
//
// Chips: FT232R/FT232RL, FT232H, FT2232H and FT4232H (channel A), FT231X. Every other chip (the
// FT230X and the other X chips, whose pins lack DTR and DSR, the old AM/BM/2232C) is refused
// with one line before anything is sent to it.
//
// How: libftdi1 finds the adapter (its product and serial strings read through libusb), opens
// it with AUTO_DETACH_REATACH_SIO_MODULE, so libusb detaches the kernel's ftdi_sio from the
// interface for as long as it is claimed and attaches it again on release: /dev/ttyUSB* goes
// away while Valomer holds the adapter and comes back when it lets go. Between records the
// outputs are in asynchronous bit-bang mode, each line call one byte written and driven at
// once, each status read the read-pins request; the pins keep their state until the next
// byte, as a UART's modem lines do. A record switches to synchronous bit-bang mode at the
// plan's rate (bitbang_record.h) and streams its bytes with several bulk transfers in flight
// each way, through libusb's asynchronous API on libftdi's own handle: libftdi's reads keep one
// transfer in flight, too few to keep the chip's 256-byte buffer from filling at 125 000 steps
// a second. The baud-rate divisor is sent as the plan worked it out, not as a baud rate that
// libftdi would round.
//
// Close: the lines at rest, the chip back to its UART (BITMODE_RESET, DTR and RTS off), then
// ftdi_usb_close, which releases the interface and so gives it back to ftdi_sio.

#include "ftdi_port_linux.h"

#include <libftdi1/ftdi.h>
#include <libusb-1.0/libusb.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <span>

#include "bitbang_stream.h"
#include "failure_report.h"

namespace valomer::link {

namespace {

constexpr std::string_view kByIdFolder = "/dev/serial/by-id/";
constexpr int kFtdiVendor = 0x0403;
constexpr std::size_t kLongestString = 128;

// Transfers in flight each way while a record streams, and their size: 4096 bytes are 33 ms of
// the stream (a whole number of packets at full and at high speed), so eight of them keep a
// quarter of a second queued each way. A host held off that long by a busy desktop still never
// lets the chip wait, and each transfer costs the host one submission and one reaping.
constexpr int kTransfersInFlight = 8;
constexpr std::size_t kTransferBytes = 4096;
// How long the record's end waits for the transfers it cancels.
constexpr int kCancelWaitMs = 1000;
constexpr unsigned kControlTimeoutMs = 1000;
// libftdi's request for the baud-rate divisor.
constexpr std::uint8_t kSetBaudRate = 0x03;

std::string Trim(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text;
}

std::string ReadAttribute(const std::filesystem::path& folder, const char* name) {
  std::ifstream file(folder / name);
  std::string text;
  std::getline(file, text);
  return Trim(text);
}

// The USB device folder in sysfs above `start` (an interface or a tty), or empty.
std::filesystem::path UsbDeviceAbove(std::filesystem::path start) {
  for (; !start.empty() && start != start.root_path(); start = start.parent_path()) {
    std::error_code error;
    if (std::filesystem::exists(start / "idVendor", error)) return start;
  }
  return {};
}

struct UsbIdentity {
  std::uint16_t bcdDevice = 0;
  std::string product;
  std::string serial;
  bool ftdi = false;
};

UsbIdentity IdentityOf(const std::filesystem::path& device) {
  UsbIdentity identity;
  identity.ftdi = ReadAttribute(device, "idVendor") == "0403";
  try {
    identity.bcdDevice = static_cast<std::uint16_t>(std::stoul(ReadAttribute(device, "bcdDevice"), nullptr, 16));
  } catch (const std::exception&) {
    identity.ftdi = false;
  }
  identity.product = ReadAttribute(device, "product");
  identity.serial = ReadAttribute(device, "serial");
  return identity;
}

std::string NameFor(const std::string& serial) { return FtdiPortName({serial}); }

std::string ChipName(FtdiChip chip) {
  switch (chip) {
    case FtdiChip::Ft232r: return "FT232R";
    case FtdiChip::Ft232h: return "FT232H";
    case FtdiChip::Ft2232h: return "FT2232H";
    case FtdiChip::Ft4232h: return "FT4232H";
    case FtdiChip::Ft231x: return "FT231X";
  }
  return "FTDI";
}

const char* kAccessHint =
    "no access to the adapter's USB device (install Valomer's udev rule in /usr/lib/udev/rules.d "
    "and plug the adapter in again, or add the user to the dialout group)";

// The status of the modem inputs from the pins' byte: a line on is its pin low.
std::uint32_t StatusOfPins(std::uint8_t pins) {
  std::uint32_t status = 0;
  const auto low = [pins](int pin) { return (pins & (1u << pin)) == 0; };
  if (low(3)) status |= kCtsOn;
  if (low(5)) status |= kDsrOn;
  if (low(7)) status |= kRingOn;
  if (low(6)) status |= kRlsdOn;
  return status;
}

}  // namespace

std::optional<FtdiChip> BitBangChipOf(std::uint16_t bcdDevice, std::string_view product) {
  switch (bcdDevice) {
    case 0x0600: return FtdiChip::Ft232r;
    case 0x0700: return FtdiChip::Ft2232h;
    case 0x0800: return FtdiChip::Ft4232h;
    case 0x0900: return FtdiChip::Ft232h;
    case 0x1000:
      if (product.find("FT231X") != std::string_view::npos) return FtdiChip::Ft231x;
      return std::nullopt;
    default: return std::nullopt;
  }
}

std::optional<std::string> FtdiPortNameForDevice(const std::string& devicePath, const std::string& root) {
  if (!devicePath.starts_with(kByIdFolder)) return std::nullopt;
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path base(root);
  const fs::path tty = fs::canonical(base / devicePath.substr(1), error);
  if (error) return std::nullopt;
  const fs::path interface = fs::canonical(base / "sys/class/tty" / tty.filename() / "device", error);
  if (error) return std::nullopt;
  // The first interface only: the other channels of the dual and quad chips stay ttys.
  const std::string number = ReadAttribute(interface, "bInterfaceNumber");
  if (!number.empty() && number != "00") return std::nullopt;
  const fs::path device = UsbDeviceAbove(interface);
  if (device.empty()) return std::nullopt;
  const UsbIdentity identity = IdentityOf(device);
  if (!identity.ftdi || identity.serial.empty() || !BitBangChipOf(identity.bcdDevice, identity.product)) {
    return std::nullopt;
  }
  return NameFor(identity.serial);
}

std::vector<FtdiAdapter> FtdiAdapters(const std::string& root) {
  namespace fs = std::filesystem;
  std::vector<FtdiAdapter> adapters;
  std::error_code error;
  for (fs::directory_iterator entry(fs::path(root) / "sys/bus/usb/devices", error), end; !error && entry != end;
       entry.increment(error)) {
    const UsbIdentity identity = IdentityOf(entry->path());
    if (!identity.ftdi || identity.serial.empty()) continue;
    if (const auto chip = BitBangChipOf(identity.bcdDevice, identity.product)) {
      adapters.push_back({NameFor(identity.serial), identity.product, identity.serial, *chip});
    }
  }
  std::sort(adapters.begin(), adapters.end(),
            [](const FtdiAdapter& a, const FtdiAdapter& b) { return a.serial < b.serial; });
  return adapters;
}

// ---- An open adapter -----------------------------------------------------------------------

namespace {

// One bulk transfer of the record, with its own buffer.
struct Flight {
  libusb_transfer* transfer = nullptr;
  std::vector<std::uint8_t> buffer;
  bool done = false;

  Flight() : transfer(libusb_alloc_transfer(0)) {}
  ~Flight() { libusb_free_transfer(transfer); }
  Flight(const Flight&) = delete;
  Flight& operator=(const Flight&) = delete;
};

void LIBUSB_CALL TransferDone(libusb_transfer* transfer) { static_cast<Flight*>(transfer->user_data)->done = true; }

std::string TransferFailure(int status) {
  switch (status) {
    case LIBUSB_TRANSFER_NO_DEVICE: return "the adapter was unplugged";
    case LIBUSB_TRANSFER_STALL: return "the adapter refused a transfer (stall)";
    case LIBUSB_TRANSFER_OVERFLOW: return "the adapter sent more than was asked for";
    case LIBUSB_TRANSFER_CANCELLED: return "a transfer was cancelled";
    default: return "a transfer to the adapter failed";
  }
}

std::string SubmitFailure(int rc) {
  if (rc == LIBUSB_ERROR_NO_DEVICE) return "the adapter was unplugged";
  return std::string("a transfer to the adapter could not start: ") + libusb_strerror(static_cast<libusb_error>(rc));
}

}  // namespace

struct LinuxFtdiPorts::Adapter : RecordStreaming, BitBangTransport {
  ftdi_context* ftdi = nullptr;
  FtdiChip chip = FtdiChip::Ft232r;
  ModemPins pins{};
  std::uint8_t lines = 0;  // the outputs' byte between records
  std::deque<std::unique_ptr<Flight>> outs;
  std::deque<std::unique_ptr<Flight>> ins;

  ~Adapter() override {
    if (ftdi != nullptr) ftdi_free(ftdi);
  }

  libusb_context* Context() const { return ftdi->usb_ctx; }

  void WriteLines() { ftdi_write_data(ftdi, &lines, 1); }

  void Set(int pin, bool asserted) {
    const auto bit = static_cast<std::uint8_t>(1u << pin);
    lines = asserted ? static_cast<std::uint8_t>(lines & ~bit) : static_cast<std::uint8_t>(lines | bit);
    WriteLines();
  }

  // ---- RecordStreaming
  StreamedRecord TakeRecord(Handle, int samples, const std::atomic<bool>* stop) override {
    return StreamBitBangRecord(*this, pins, samples, stop);
  }
  LoopbackCheck CheckLoopback(Handle, std::size_t bytes, const std::atomic<bool>* stop) override {
    return CheckBitBangLoopback(*this, pins, bytes, stop);
  }

  // ---- BitBangTransport
  bool Start(std::uint8_t mask, std::uint32_t divisor, int latencyMs, std::string& why) override {
    const auto failed = [&](const char* what) {
      why = std::string(what) + ": " + ftdi_get_error_string(ftdi);
      return false;
    };
    if (ftdi_tcioflush(ftdi) < 0) return failed("could not empty the adapter's buffers");
    if (ftdi_set_latency_timer(ftdi, static_cast<unsigned char>(latencyMs)) < 0) {
      return failed("could not set the adapter's latency timer");
    }
    // The chips that take a port number carry it in the index's low byte, the divisor's high
    // bits above it (as libftdi's own ftdi_set_baudrate sends them).
    const bool portInIndex = chip != FtdiChip::Ft232r && chip != FtdiChip::Ft231x;
    const auto value = static_cast<std::uint16_t>(divisor & 0xFFFF);
    const auto high = static_cast<std::uint16_t>(divisor >> 16);
    const auto index = portInIndex ? static_cast<std::uint16_t>(high << 8 | ftdi->index) : high;
    const int rc = libusb_control_transfer(ftdi->usb_dev, FTDI_DEVICE_OUT_REQTYPE, kSetBaudRate, value, index,
                                           nullptr, 0, kControlTimeoutMs);
    if (rc < 0) {
      why = std::string("could not set the adapter's rate: ") + libusb_strerror(static_cast<libusb_error>(rc));
      return false;
    }
    if (ftdi_set_bitmode(ftdi, mask, BITMODE_SYNCBB) < 0) {
      return failed("the adapter refused synchronous bit-bang mode");
    }
    for (int i = 0; i < kTransfersInFlight; ++i) {
      auto flight = std::make_unique<Flight>();
      flight->buffer.resize(kTransferBytes);
      if (!SubmitIn(*flight, why)) return false;
      ins.push_back(std::move(flight));
    }
    return true;
  }

  bool SubmitIn(Flight& flight, std::string& why) {
    flight.done = false;
    libusb_fill_bulk_transfer(flight.transfer, ftdi->usb_dev, static_cast<unsigned char>(ftdi->out_ep),
                              flight.buffer.data(), static_cast<int>(flight.buffer.size()), TransferDone, &flight, 0);
    if (const int rc = libusb_submit_transfer(flight.transfer); rc != 0) {
      flight.done = true;
      why = SubmitFailure(rc);
      return false;
    }
    return true;
  }

  long Write(std::span<const std::uint8_t> bytes, std::string& why) override {
    while (!outs.empty() && outs.front()->done) {
      if (outs.front()->transfer->status != LIBUSB_TRANSFER_COMPLETED) {
        why = TransferFailure(outs.front()->transfer->status);
        return -1;
      }
      outs.pop_front();
    }
    const std::size_t chunk = kTransferBytes;
    std::size_t went = 0;
    while (outs.size() < static_cast<std::size_t>(kTransfersInFlight) && went < bytes.size()) {
      auto flight = std::make_unique<Flight>();
      const std::size_t size = std::min(chunk, bytes.size() - went);
      flight->buffer.assign(bytes.begin() + static_cast<std::ptrdiff_t>(went),
                            bytes.begin() + static_cast<std::ptrdiff_t>(went + size));
      libusb_fill_bulk_transfer(flight->transfer, ftdi->usb_dev, static_cast<unsigned char>(ftdi->in_ep),
                                flight->buffer.data(), static_cast<int>(size), TransferDone, flight.get(), 0);
      if (const int rc = libusb_submit_transfer(flight->transfer); rc != 0) {
        why = SubmitFailure(rc);
        return -1;
      }
      outs.push_back(std::move(flight));
      went += size;
    }
    return static_cast<long>(went);
  }

  bool Read(std::vector<std::uint8_t>& readings, std::string& why) override {
    timeval wait{0, 1000};
    libusb_handle_events_timeout_completed(Context(), &wait, nullptr);
    const std::size_t packet = ftdi->max_packet_size;
    while (!ins.empty() && ins.front()->done) {
      std::unique_ptr<Flight> flight = std::move(ins.front());
      ins.pop_front();
      if (flight->transfer->status != LIBUSB_TRANSFER_COMPLETED) {
        why = TransferFailure(flight->transfer->status);
        return false;
      }
      // Every packet begins with the chip's two status bytes.
      const auto got = static_cast<std::size_t>(flight->transfer->actual_length);
      for (std::size_t at = 0; at < got; at += packet) {
        const std::size_t end = std::min(got, at + packet);
        if (end > at + 2) readings.insert(readings.end(), flight->buffer.begin() + static_cast<std::ptrdiff_t>(at + 2),
                                          flight->buffer.begin() + static_cast<std::ptrdiff_t>(end));
      }
      if (!SubmitIn(*flight, why)) return false;
      ins.push_back(std::move(flight));
    }
    return true;
  }

  // The record's transfers cancelled and waited for, then the lines at rest in asynchronous
  // bit-bang mode, as between records.
  void Finish() override {
    for (auto* queue : {&outs, &ins}) {
      for (const auto& flight : *queue) {
        if (!flight->done) libusb_cancel_transfer(flight->transfer);
      }
    }
    const auto pending = [&] {
      const auto running = [](const std::unique_ptr<Flight>& f) { return !f->done; };
      return std::any_of(outs.begin(), outs.end(), running) || std::any_of(ins.begin(), ins.end(), running);
    };
    const double until = NowMs() + kCancelWaitMs;
    while (pending() && NowMs() < until) {
      timeval wait{0, 10000};
      libusb_handle_events_timeout_completed(Context(), &wait, nullptr);
    }
    if (pending()) {
      // libusb still owns them: leaking beats freeing a transfer it may yet complete.
      for (auto* queue : {&outs, &ins}) {
        for (auto& flight : *queue) {
          if (!flight->done) static_cast<void>(flight.release());
        }
      }
    }
    outs.clear();
    ins.clear();
    ftdi_tcioflush(ftdi);
    lines = RestByte(pins);
    ftdi_set_bitmode(ftdi, OutputMask(pins), BITMODE_BITBANG);
    WriteLines();
  }

  double NowMs() override {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
  }
};

namespace {

// What the search for the adapter found.
struct Found {
  libusb_device* device = nullptr;  // the one to open, or none
  std::string product;
  std::string why;  // none found: why not
  OpenFailure kind = OpenFailure::NoSuchPort;
};

Found FindAdapter(ftdi_context* ftdi, const FtdiPortAddress& name) {
  Found found;
  ftdi_device_list* list = nullptr;
  // Vendor and product 0: every product number of FTDI's own that libftdi knows.
  if (ftdi_usb_find_all(ftdi, &list, 0, 0) < 0) {
    found.why = std::string("cannot list the USB devices: ") + ftdi_get_error_string(ftdi);
    found.kind = OpenFailure::Unknown;
    return found;
  }
  std::vector<std::pair<libusb_device*, std::string>> matching;  // device, product
  std::vector<std::string> serials;
  bool denied = false;
  for (ftdi_device_list* entry = list; entry != nullptr; entry = entry->next) {
    libusb_device_descriptor descriptor{};
    if (libusb_get_device_descriptor(entry->dev, &descriptor) != 0 || descriptor.idVendor != kFtdiVendor) continue;
    libusb_device_handle* handle = nullptr;
    const int rc = libusb_open(entry->dev, &handle);
    if (rc != 0) {
      denied = denied || rc == LIBUSB_ERROR_ACCESS;
      continue;
    }
    unsigned char product[kLongestString] = {};
    unsigned char serial[kLongestString] = {};
    if (descriptor.iProduct != 0) {
      libusb_get_string_descriptor_ascii(handle, descriptor.iProduct, product, sizeof product);
    }
    if (descriptor.iSerialNumber != 0) {
      libusb_get_string_descriptor_ascii(handle, descriptor.iSerialNumber, serial, sizeof serial);
    }
    libusb_close(handle);
    const std::string serialText(reinterpret_cast<const char*>(serial));
    serials.push_back(serialText);
    if (name.serial.empty() || serialText == name.serial) {
      matching.emplace_back(entry->dev, reinterpret_cast<const char*>(product));
    }
  }
  if (matching.size() == 1) {
    found.device = libusb_ref_device(matching.front().first);
    found.product = matching.front().second;
  } else if (matching.size() > 1) {
    std::sort(serials.begin(), serials.end());
    std::string all;
    for (const std::string& serial : serials) all += (all.empty() ? "" : ", ") + serial;
    found.why = "several FTDI adapters are attached (" + all + "): name one, ftdi:serial=<serial number>";
    found.kind = OpenFailure::BadSetting;
  } else if (denied) {
    found.why = kAccessHint;
    found.kind = OpenFailure::AccessDenied;
  } else if (name.serial.empty()) {
    found.why = "no FTDI adapter is attached";
  } else {
    found.why = "no FTDI adapter with the serial number " + name.serial + " is attached";
  }
  ftdi_list_free(&list);
  return found;
}

}  // namespace

LinuxFtdiPorts::LinuxFtdiPorts() = default;

LinuxFtdiPorts::~LinuxFtdiPorts() {
  while (!open_.empty()) Close(open_.begin()->first);
}

Handle LinuxFtdiPorts::Open(const std::string& name) {
  std::string why;
  const std::optional<FtdiPortAddress> parsed = ParseFtdiPortName(name, why);
  if (!parsed) {
    ReportOpenFailure(name, why.empty() ? "is no FTDI port name" : why, OpenFailure::BadSetting);
    return kInvalidHandle;
  }
  auto adapter = std::make_unique<Adapter>();
  adapter->ftdi = ftdi_new();
  if (adapter->ftdi == nullptr) {
    ReportOpenFailure(name, "libftdi could not start", OpenFailure::Unknown);
    return kInvalidHandle;
  }
  ftdi_context* ftdi = adapter->ftdi;
  ftdi_set_interface(ftdi, INTERFACE_A);
  ftdi->module_detach_mode = AUTO_DETACH_REATACH_SIO_MODULE;  // libftdi 1.5 has no setter for it
  const Found found = FindAdapter(ftdi, *parsed);
  if (found.device == nullptr) {
    ReportOpenFailure(name, found.why, found.kind);
    return kInvalidHandle;
  }
  libusb_device_descriptor descriptor{};
  libusb_get_device_descriptor(found.device, &descriptor);
  const std::optional<FtdiChip> chip = BitBangChipOf(descriptor.bcdDevice, found.product);
  if (!chip) {
    libusb_unref_device(found.device);
    ReportOpenFailure(name,
                      "the adapter's chip (" + (found.product.empty() ? std::string("unknown") : found.product) +
                          ") cannot clock its modem lines in bit-bang mode; name its /dev/ttyUSB device instead",
                      OpenFailure::NotASerialPort);
    return kInvalidHandle;
  }
  const int rc = ftdi_usb_open_dev(ftdi, found.device);
  libusb_unref_device(found.device);
  if (rc < 0) {
    const std::string error = ftdi_get_error_string(ftdi);
    if (rc == -8) {
      ReportOpenFailure(name, kAccessHint, OpenFailure::AccessDenied);
    } else if (rc == -5 || rc == -6) {
      ReportOpenFailure(name, error + " (held by another program?)", OpenFailure::HeldElsewhere);
    } else {
      ReportOpenFailure(name, error, OpenFailure::Unknown);
    }
    return kInvalidHandle;
  }
  adapter->chip = *chip;
  adapter->pins = PinsOf(*chip);
  adapter->lines = RestByte(adapter->pins);
  if (ftdi_set_bitmode(ftdi, OutputMask(adapter->pins), BITMODE_BITBANG) < 0 ||
      ftdi_write_data(ftdi, &adapter->lines, 1) != 1) {
    const std::string error = ftdi_get_error_string(ftdi);
    ftdi_set_bitmode(ftdi, 0, BITMODE_RESET);
    ftdi_usb_close(ftdi);
    ReportOpenFailure(name, ChipName(*chip) + " refused bit-bang mode: " + error, OpenFailure::Unknown);
    return kInvalidHandle;
  }
  const Handle handle = next_++;
  open_.emplace(handle, std::move(adapter));
  return handle;
}

void LinuxFtdiPorts::Close(Handle handle) {
  const auto found = open_.find(handle);
  if (found == open_.end()) return;
  Adapter& adapter = *found->second;
  adapter.lines = RestByte(adapter.pins);
  adapter.WriteLines();
  ftdi_set_bitmode(adapter.ftdi, 0, BITMODE_RESET);
  ftdi_setdtr_rts(adapter.ftdi, 0, 0);
  ftdi_usb_close(adapter.ftdi);
  open_.erase(found);
}

LinuxFtdiPorts::Adapter* LinuxFtdiPorts::Find(Handle handle) {
  const auto found = open_.find(handle);
  return found == open_.end() ? nullptr : found->second.get();
}

void LinuxFtdiPorts::EscapeFunction(Handle handle, Escape code) {
  Adapter* adapter = Find(handle);
  if (adapter == nullptr) return;
  switch (code) {
    case Escape::SetDtr: adapter->Set(adapter->pins.dtr, true); break;
    case Escape::ClrDtr: adapter->Set(adapter->pins.dtr, false); break;
    case Escape::SetRts: adapter->Set(adapter->pins.rts, true); break;
    case Escape::ClrRts: adapter->Set(adapter->pins.rts, false); break;
    case Escape::SetBreak: adapter->Set(adapter->pins.txd, true); break;
    case Escape::ClrBreak: adapter->Set(adapter->pins.txd, false); break;
  }
}

void LinuxFtdiPorts::GetModemStatus(Handle handle, std::uint32_t& status) {
  Adapter* adapter = Find(handle);
  unsigned char pins = 0;
  if (adapter == nullptr || ftdi_read_pins(adapter->ftdi, &pins) < 0) return;
  status = StatusOfPins(pins);
}

RecordStreaming* LinuxFtdiPorts::Streaming(Handle handle) { return Find(handle); }

}  // namespace valomer::link
