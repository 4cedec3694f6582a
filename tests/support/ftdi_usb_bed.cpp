/*
 * Presents each adapter as a USB device node in a umockdev testbed, with its usbfs ioctls answered
 * by an FtdiChipModel driving a SimulatedModule. Control URBs are answered at once inside the
 * ioctl handler. Bulk URBs wait in the `outs` and `ins` queues until a server thread, stepping the
 * model's time in 100 µs bus ticks, serves them through ServeAt. Every finished URB goes to
 * `completed` and is handed back by the reap requests. One mutex, shared by all devices, guards
 * the ioctl handler, the serving loop and the inspection and fault-setting calls; the model's time
 * is the steady clock in nanoseconds.
 */
#include "ftdi_usb_bed.h"

#include <sys/ioctl.h>
#include <linux/usbdevice_fs.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <optional>
#include <random>
#include <stdexcept>

namespace valomer::testing {

namespace {

// How finely the bus serves the transfers in flight, in the model's time.
constexpr std::int64_t kBusTickNs = 100'000;
// Both bulk endpoints' maximum packet size, and the unit by which a bulk IN URB is filled.
constexpr std::size_t kPacket = FtdiChipModel::kPacket;
// Length of the setup packet that leads every usbfs control URB buffer; any data stage follows it.
constexpr std::size_t kSetup = 8;

// Same scale as the chip model's time, so wall instants can be passed straight to the model.
std::int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Product ID, device release, endpoint 0 packet size and default product string of one chip kind.
struct ChipIdentity {
  std::uint16_t product;
  std::uint16_t bcdDevice;
  std::uint8_t packet0;
  const char* name;
};

ChipIdentity IdentityOf(link::FtdiChip chip) {
  switch (chip) {
    case link::FtdiChip::Ft232r: return {0x6001, 0x0600, 8, "FT232R USB UART"};
    case link::FtdiChip::Ft232h: return {0x6014, 0x0900, 64, "Single RS232-HS"};
    case link::FtdiChip::Ft2232h: return {0x6010, 0x0700, 64, "Dual RS232-HS"};
    case link::FtdiChip::Ft4232h: return {0x6011, 0x0800, 64, "Quad RS232-HS"};
    case link::FtdiChip::Ft231x: return {0x6015, 0x1000, 8, "FT231X USB UART"};
  }
  // Reached only for a value outside the enumerators; answers as an FT232R.
  return {0x6001, 0x0600, 8, "FT232R USB UART"};
}

// Little-endian, as USB descriptors store 16-bit fields.
void Put16(std::vector<std::uint8_t>& bytes, std::uint16_t value) {
  bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
  bytes.push_back(static_cast<std::uint8_t>(value >> 8));
}

// Lower-case hex, two digits a byte, for the descriptors line of the umockdev device text.
std::string Hex(const std::vector<std::uint8_t>& bytes) {
  std::string text;
  char two[3];
  for (const std::uint8_t byte : bytes) {
    std::snprintf(two, sizeof two, "%02x", byte);
    text += two;
  }
  return text;
}

// bLength is 2 plus two bytes a character, type 3; each char is widened through uint8_t to one
// UTF-16LE unit, so a byte above 0x7F is not sign-extended.
std::vector<std::uint8_t> StringDescriptor(const std::string& text) {
  std::vector<std::uint8_t> bytes{static_cast<std::uint8_t>(2 + 2 * text.size()), 3};
  for (const char c : text) Put16(bytes, static_cast<std::uint8_t>(c));
  return bytes;
}

// A bulk or control URB between its submission and its reaping.
struct Urb {
  // Holds one reference, released when the URB is reaped, when its endpoint is refused, or in the
  // destructor.
  UMockdevIoctlData* data = nullptr;  // our reference
  usbdevfs_urb* urb = nullptr;        // the local copy inside `data`
  // A bulk URB is served only at bus instants at or after this.
  std::int64_t submittedNs = 0;
};

}  // namespace

struct FtdiUsbBed::Device {
  Adapter adapter;
  ChipIdentity identity{};
  std::string node;
  std::string sysPath;
  std::vector<std::uint8_t> deviceDescriptor;
  std::vector<std::uint8_t> configDescriptor;
  // Slot 0 is an empty placeholder; string 0 is answered separately as the language list.
  std::vector<std::string> strings;  // by index, 1..3

  link::SignalSpec spec;
  // Written by the chip's beforeStep and read by the module, so the module sees each step's
  // instant.
  link::SimulatedModule::TimePoint clock{};
  std::unique_ptr<link::SimulatedModule> module;
  std::unique_ptr<FtdiChipModel> chip;
  UMockdevIoctlBase* handler = nullptr;
  // Points at the testbed's one mutex; the ioctl handler locks it.
  std::mutex* mutex = nullptr;

  std::deque<Urb> outs;
  std::deque<Urb> ins;
  std::deque<Urb> completed;
  bool gone = false;
  bool driverBound = true;
  int driverReleased = 0;
  int driverAttached = 0;
  int vendorRequests = 0;
  // Bytes taken by bulk OUT while the chip was in synchronous bit-bang; emptied whenever that mode
  // is requested.
  std::vector<std::uint8_t> clocked;
  // Once `clocked` reaches this count, the next serve unplugs the device.
  std::optional<std::size_t> unplugAfter;
  std::optional<std::size_t> pauseAfter;
  std::int64_t pauseNs = 0;
  // Set once, at the first serve where `clocked` reaches `pauseAfter`; reads stay paused from here
  // for `pauseNs`.
  std::optional<std::int64_t> pauseFromNs;

  // Only queues for reaping; the caller removes the URB from its in-flight queue.
  void Complete(Urb urb, int status) {
    urb.urb->status = status;
    completed.push_back(urb);
  }

  // Repeated calls do nothing; in-flight URBs fail with -ESHUTDOWN, while URBs already completed
  // stay reapable.
  void Unplug() {
    if (gone) return;
    gone = true;
    chip->Unplug();
    for (auto* queue : {&outs, &ins}) {
      for (const Urb& urb : *queue) Complete(urb, -ESHUTDOWN);
      queue->clear();
    }
  }

  // Serves the transfers in flight at the model's instant `t`, as the host controller would.
  void ServeAt(std::int64_t t) {
    if (gone) return;
    if (unplugAfter && clocked.size() >= *unplugAfter) {
      Unplug();
      return;
    }
    // A URB the chip takes only in part stays at the front with `actual_length` advanced, and the
    // loop stops, so later URBs never overtake it; e.g. 100 bytes with 60 taken leaves 40 for the
    // next tick.
    while (!outs.empty() && outs.front().submittedNs <= t) {
      Urb& urb = outs.front();
      const auto* bytes = static_cast<const std::uint8_t*>(urb.urb->buffer);
      const std::span<const std::uint8_t> rest(bytes + urb.urb->actual_length,
                                               static_cast<std::size_t>(urb.urb->buffer_length - urb.urb->actual_length));
      // Read before the transfer so only bytes taken in synchronous bit-bang are counted as
      // clocked.
      const bool sync = chip->InSyncBitBang();
      const std::optional<std::size_t> taken = chip->BulkOut(t, rest);
      // The chip is gone: every URB still in flight fails.
      if (!taken) {
        Unplug();
        return;
      }
      if (sync) clocked.insert(clocked.end(), rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(*taken));
      urb.urb->actual_length += static_cast<int>(*taken);
      if (urb.urb->actual_length < urb.urb->buffer_length) break;
      Complete(urb, 0);
      outs.pop_front();
    }
    if (pauseAfter && !pauseFromNs && clocked.size() >= *pauseAfter) pauseFromNs = t;
    // While paused, OUT URBs are still served but IN URBs are not, so readings pile up in the
    // chip.
    if (pauseFromNs && t >= *pauseFromNs && t < *pauseFromNs + pauseNs) return;
    while (!ins.empty() && ins.front().submittedNs <= t) {
      Urb& urb = ins.front();
      const std::optional<std::vector<std::uint8_t>> packet = chip->BulkIn(t);
      if (!packet) {
        Unplug();
        return;
      }
      // An empty packet is the chip's NAK; the URB waits for the next tick.
      if (packet->empty()) break;
      auto* into = static_cast<std::uint8_t*>(urb.urb->buffer) + urb.urb->actual_length;
      std::copy(packet->begin(), packet->end(), into);
      urb.urb->actual_length += static_cast<int>(packet->size());
      // Whether another full packet no longer fits. With a 512-byte buffer, after seven packets
      // 448+64 = 512 is not above 512, so the loop continues; after eight it completes. Any packet
      // shorter than 64, the two status bytes alone included, completes the URB at once.
      const bool full = urb.urb->actual_length + static_cast<int>(kPacket) > urb.urb->buffer_length;
      if (packet->size() == kPacket && !full) continue;
      Complete(urb, 0);
      ins.pop_front();
    }
  }

  // A control transfer, answered at once: its status, and the data it returns after the setup.
  int Control(std::uint8_t* buffer, int length, int& actual) {
    const std::uint8_t type = buffer[0];
    const std::uint8_t request = buffer[1];
    const auto value = static_cast<std::uint16_t>(buffer[2] | buffer[3] << 8);
    const auto index = static_cast<std::uint16_t>(buffer[4] | buffer[5] << 8);
    const auto wanted = static_cast<std::size_t>(buffer[6] | buffer[7] << 8);
    const auto answer = [&](const std::vector<std::uint8_t>& bytes) {
      // Clipped to the bytes on hand, to the setup's wLength, and to the room after the setup in
      // the URB buffer.
      const std::size_t n = std::min({bytes.size(), wanted, static_cast<std::size_t>(length) - kSetup});
      std::copy_n(bytes.begin(), n, buffer + kSetup);
      actual = static_cast<int>(n);
      return 0;
    };
    actual = 0;
    // Control requests reach the chip at the wall instant, not at a bus tick.
    const std::int64_t now = NowNs();
    // Bits 5 and 6 of bmRequestType select standard, class or vendor.
    if ((type & 0x60) == 0x00) {  // standard
      if (request == 0x06) {      // GET_DESCRIPTOR
        const int kind = value >> 8;
        const int which = value & 0xFF;
        if (kind == 1) return answer(deviceDescriptor);
        if (kind == 2) return answer(configDescriptor);
        if (kind == 3 && which == 0) return answer({4, 3, 0x09, 0x04});
        // Indices 1..3 are those the device descriptor names for manufacturer, product and serial.
        if (kind == 3 && which >= 1 && which <= 3) return answer(StringDescriptor(strings[static_cast<std::size_t>(which)]));
        return -EPIPE;
      }
      // Any other standard request succeeds with no effect.
      return 0;  // SET_CONFIGURATION, SET_INTERFACE, CLEAR_FEATURE ...
    }
    // Vendor request, host to device: passed to the chip, a stall becoming -EPIPE.
    if (type == 0x40) {
      ++vendorRequests;
      // Cleared before the chip answers, so it is emptied even when the chip refuses the mode.
      if (request == FtdiChipModel::kBitMode && value >> 8 == FtdiChipModel::kSyncBitBang) clocked.clear();
      return chip->Control(now, request, value, index) ? 0 : -EPIPE;
    }
    // Vendor request, device to host: read pins, modem status and latency timer are answered;
    // anything else stalls.
    if (type == 0xC0) {
      ++vendorRequests;
      if (request == FtdiChipModel::kReadPins) {
        const std::optional<std::uint8_t> pins = chip->ReadPins(now);
        return pins ? answer({*pins}) : -EPIPE;
      }
      // A fixed two-byte answer, whatever the chip's state.
      if (request == 0x05) return answer({0x01, 0x60});               // modem status
      if (request == 0x0A) return answer({static_cast<std::uint8_t>(chip->LatencyMs())});
      return -EPIPE;
    }
    return -EPIPE;
  }
};

namespace {

// Connected after umockdev's default handler; it completes every request itself and always returns
// TRUE, holding the shared mutex throughout.
gboolean HandleIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer user) {
  auto& device = *static_cast<FtdiUsbBed::Device*>(user);
  const std::lock_guard<std::mutex> lock(*device.mutex);
  const gulong request = umockdev_ioctl_client_get_request(client);
  UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
  switch (request) {
    case USBDEVFS_GET_CAPABILITIES: {
      // Each resolved block maps the client's memory and is released once the request is
      // completed.
      UMockdevIoctlData* data = umockdev_ioctl_data_resolve(arg, 0, sizeof(guint32), nullptr);
      *reinterpret_cast<guint32*>(data->data) =
          USBDEVFS_CAP_BULK_SCATTER_GATHER | USBDEVFS_CAP_BULK_CONTINUATION | USBDEVFS_CAP_NO_PACKET_SIZE_LIM |
          USBDEVFS_CAP_REAP_AFTER_DISCONNECT | USBDEVFS_CAP_ZERO_PACKET;
      umockdev_ioctl_client_complete(client, 0, 0);
      g_object_unref(data);
      return TRUE;
    }
    case USBDEVFS_CLAIMINTERFACE:
    case USBDEVFS_RELEASEINTERFACE:
    case USBDEVFS_SETCONFIGURATION:
    case USBDEVFS_SETINTERFACE:
    case USBDEVFS_CLEAR_HALT:
    case USBDEVFS_RESET:
    case USBDEVFS_RESETEP:
      // Accepted with no effect, or ENODEV once the device is gone.
      if (device.gone) {
        umockdev_ioctl_client_complete(client, -1, ENODEV);
      } else {
        umockdev_ioctl_client_complete(client, 0, 0);
      }
      return TRUE;
    case USBDEVFS_GETDRIVER: {
      UMockdevIoctlData* data = umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_getdriver), nullptr);
      auto* getdriver = reinterpret_cast<usbdevfs_getdriver*>(data->data);
      // Reports ftdi_sio while the kernel driver is bound; ENODATA once released.
      if (device.driverBound) {
        std::snprintf(getdriver->driver, sizeof getdriver->driver, "ftdi_sio");
        umockdev_ioctl_client_complete(client, 0, 0);
      } else {
        umockdev_ioctl_client_complete(client, -1, ENODATA);
      }
      g_object_unref(data);
      return TRUE;
    }
    case USBDEVFS_DISCONNECT_CLAIM:  // the kernel driver let go and the interface claimed at once
      // Counted only when a driver was bound; the claim always succeeds.
      if (device.driverBound) {
        device.driverBound = false;
        ++device.driverReleased;
      }
      umockdev_ioctl_client_complete(client, 0, 0);
      return TRUE;
    case USBDEVFS_IOCTL: {
      UMockdevIoctlData* data = umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_ioctl), nullptr);
      const auto* command = reinterpret_cast<const usbdevfs_ioctl*>(data->data);
      // A second DISCONNECT fails with ENODATA; CONNECT always rebinds and is counted each time.
      if (command->ioctl_code == static_cast<int>(USBDEVFS_DISCONNECT)) {
        if (device.driverBound) {
          device.driverBound = false;
          ++device.driverReleased;
          umockdev_ioctl_client_complete(client, 0, 0);
        } else {
          umockdev_ioctl_client_complete(client, -1, ENODATA);
        }
      } else if (command->ioctl_code == static_cast<int>(USBDEVFS_CONNECT)) {
        device.driverBound = true;
        ++device.driverAttached;
        umockdev_ioctl_client_complete(client, 0, 0);
      } else {
        umockdev_ioctl_client_complete(client, -1, ENOTTY);
      }
      g_object_unref(data);
      return TRUE;
    }
    case USBDEVFS_SUBMITURB: {
      if (device.gone) {
        umockdev_ioctl_client_complete(client, -1, ENODEV);
        return TRUE;
      }
      UMockdevIoctlData* data = umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_urb), nullptr);
      auto* urb = reinterpret_cast<usbdevfs_urb*>(data->data);
      // Resolving the buffer makes `urb->buffer` point at a local copy kept by `data`, valid while
      // the URB is held.
      UMockdevIoctlData* buffer = umockdev_ioctl_data_resolve(
          data, offsetof(usbdevfs_urb, buffer), static_cast<gsize>(urb->buffer_length), nullptr);
      g_object_unref(buffer);  // `data` keeps it
      urb->actual_length = 0;
      // `pending` keeps the reference taken by the first resolve.
      const Urb pending{data, urb, NowNs()};
      // Control URBs are answered and moved to `completed` within this call.
      if (urb->type == USBDEVFS_URB_TYPE_CONTROL) {
        int actual = 0;
        const int status = device.Control(static_cast<std::uint8_t*>(urb->buffer), urb->buffer_length, actual);
        urb->actual_length = actual;
        device.Complete(pending, status);
      } else if (urb->endpoint == 0x02) {
        device.outs.push_back(pending);
      } else if (urb->endpoint == 0x81) {
        device.ins.push_back(pending);
      } else {
        g_object_unref(data);
        umockdev_ioctl_client_complete(client, -1, EINVAL);
        return TRUE;
      }
      umockdev_ioctl_client_complete(client, 0, 0);
      return TRUE;
    }
    case USBDEVFS_REAPURB:
    case USBDEVFS_REAPURBNDELAY: {
      // Neither reap request ever blocks: with nothing completed it fails with EAGAIN, or ENODEV
      // once the device is gone.
      if (device.completed.empty()) {
        umockdev_ioctl_client_complete(client, -1, device.gone ? ENODEV : EAGAIN);
        return TRUE;
      }
      const Urb done = device.completed.front();
      device.completed.pop_front();
      // The argument is the client's pointer slot; it is set to the reaped URB's client address.
      UMockdevIoctlData* pointer = umockdev_ioctl_data_resolve(arg, 0, sizeof(gpointer), nullptr);
      umockdev_ioctl_data_set_ptr(pointer, 0, done.data);
      umockdev_ioctl_client_complete(client, 0, 0);
      g_object_unref(pointer);
      g_object_unref(done.data);
      return TRUE;
    }
    case USBDEVFS_DISCARDURB: {
      // The argument holds the client's URB address, matched against each queued URB; a match
      // completes with -ENOENT and is reaped later, while a URB no longer in flight gives EINVAL.
      const auto address = reinterpret_cast<gulong>(*reinterpret_cast<void**>(arg->data));
      for (auto* queue : {&device.outs, &device.ins}) {
        const auto found = std::find_if(queue->begin(), queue->end(),
                                        [&](const Urb& urb) { return urb.data->client_addr == address; });
        if (found != queue->end()) {
          device.Complete(*found, -ENOENT);
          queue->erase(found);
          umockdev_ioctl_client_complete(client, 0, 0);
          return TRUE;
        }
      }
      umockdev_ioctl_client_complete(client, -1, EINVAL);
      return TRUE;
    }
    default:
      std::fprintf(stderr, "ftdi_usb_bed: usbfs request 0x%lx not modelled\n", request);
      umockdev_ioctl_client_complete(client, -1, ENOTTY);
      return TRUE;
  }
}

}  // namespace

// Builds one device for each adapter, numbered from 1, then starts the server thread.
FtdiUsbBed::FtdiUsbBed(std::vector<Adapter> adapters, const std::string& signal) {
  testbed_ = umockdev_testbed_new();
  gchar* root = umockdev_testbed_get_root_dir(testbed_);
  root_ = root;
  g_free(root);
  int number = 0;
  for (const Adapter& adapter : adapters) {
    ++number;
    auto device = std::make_unique<Device>();
    device->adapter = adapter;
    device->identity = IdentityOf(adapter.chip);
    // A zero bcdDevice or an empty product keeps the chip kind's default.
    if (adapter.bcdDevice != 0) device->identity.bcdDevice = adapter.bcdDevice;
    const std::string product = adapter.product.empty() ? device->identity.name : adapter.product;
    device->strings = {"", "FTDI", product, adapter.serial};
    device->mutex = &mutex_;
    device->spec = link::ParseSignalSpec(signal).spec;
    Device* raw = device.get();
    // `raw` stays valid because each Device lives on the heap, owned by `devices_`.
    device->module = std::make_unique<link::SimulatedModule>(device->spec, [raw] { return raw->clock; });
    device->chip = std::make_unique<FtdiChipModel>(adapter.chip, *device->module);
    device->chip->beforeStep = [raw](std::int64_t ns) {
      raw->clock = link::SimulatedModule::TimePoint{} + std::chrono::nanoseconds(ns);
    };

    // 18-byte device descriptor: USB 2.0, class 0, vendor 0x0403, the chip's product and release,
    // string indices 1, 2, 3, one configuration.
    auto& d = device->deviceDescriptor;
    d = {18, 1};
    Put16(d, 0x0200);
    d.insert(d.end(), {0, 0, 0, device->identity.packet0});
    Put16(d, 0x0403);
    Put16(d, device->identity.product);
    Put16(d, device->identity.bcdDevice);
    d.insert(d.end(), {1, 2, 3, 1});
    // Total length 32 is the 9-byte configuration, the 9-byte interface and two 7-byte bulk
    // endpoints.
    auto& c = device->configDescriptor;
    c = {9, 2};
    Put16(c, 32);
    c.insert(c.end(), {1, 1, 0, 0xA0, 0x2D, 9, 4, 0, 0, 2, 0xFF, 0xFF, 0xFF, 2});
    c.insert(c.end(), {7, 5, 0x81, 2});
    Put16(c, kPacket);
    c.push_back(0);
    c.insert(c.end(), {7, 5, 0x02, 2});
    Put16(c, kPacket);
    c.push_back(0);

    char node[64];
    // The first 17 characters are "/dev/bus/usb/001/", so `substr(17)` below is the three-digit
    // device number.
    std::snprintf(node, sizeof node, "/dev/bus/usb/001/%03d", number);
    device->node = node;
    device->sysPath = "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-" + std::to_string(number);
    device->handler = umockdev_ioctl_base_new();
    g_signal_connect_after(device->handler, "handle-ioctl", G_CALLBACK(HandleIoctl), raw);
    if (!umockdev_testbed_attach_ioctl(testbed_, node, device->handler, nullptr)) {
      throw std::runtime_error("umockdev would not attach the USB device's handler");
    }
    char bcd[8];
    std::snprintf(bcd, sizeof bcd, "%04x", device->identity.bcdDevice);
    char pid[8];
    std::snprintf(pid, sizeof pid, "%04x", device->identity.product);
    // umockdev's record format: P the sysfs path, N the node, E udev properties, A attributes
    // ending in a literal \n, H the raw descriptors in hex.
    const std::string text = "P: /devices/pci0000:00/0000:00:14.0/usb1/1-" + std::to_string(number) + "\n" +
                             "N: bus/usb/001/" + std::string(node).substr(17) + "\n" +
                             "E: SUBSYSTEM=usb\nE: DRIVER=usb\nE: BUSNUM=001\nE: DEVNUM=" +
                             std::string(node).substr(17) + "\nE: DEVNAME=" + node + "\nE: DEVTYPE=usb_device\n" +
                             "A: idVendor=0403\\n\nA: idProduct=" + pid + "\\n\nA: bcdDevice=" + bcd + "\\n\n" +
                             "A: manufacturer=FTDI\\n\nA: product=" + product + "\\n\nA: serial=" + adapter.serial +
                             "\\n\nA: bConfigurationValue=1\\n\nA: busnum=1\\n\nA: devnum=" +
                             std::to_string(number) + "\\n\nA: speed=12\\n\n" + "H: descriptors=" +
                             Hex(device->deviceDescriptor) + Hex(device->configDescriptor) + "\n";
    if (!umockdev_testbed_add_from_string(testbed_, text.c_str(), nullptr)) {
      throw std::runtime_error("umockdev would not add the USB device");
    }
    devices_.push_back(std::move(device));
  }
  // Started last, after `devices_` is complete, since Serve walks it.
  server_ = std::thread([this] { Serve(); });
}

FtdiUsbBed::~FtdiUsbBed() {
  // The server is stopped first, so no serve runs while handlers and URB references are dropped.
  quit_ = true;
  server_.join();
  for (const auto& device : devices_) {
    umockdev_testbed_detach_ioctl(testbed_, device->node.c_str(), nullptr);
    for (auto* queue : {&device->outs, &device->ins, &device->completed}) {
      // Releases the references of URBs never reaped.
      for (const Urb& urb : *queue) g_object_unref(urb.data);
    }
    g_object_unref(device->handler);
  }
  g_object_unref(testbed_);
}

// About every 100 µs, serves every device at each bus tick since the last pass, the last tick
// clamped to now. From 1,000,000 to 1,250,000 ns it serves at 1,100,000, 1,200,000 and 1,250,000.
void FtdiUsbBed::Serve() {
  std::int64_t served = NowNs();
  while (!quit_) {
    std::this_thread::sleep_for(std::chrono::microseconds(100));
    const std::lock_guard<std::mutex> lock(mutex_);
    const std::int64_t now = NowNs();
    for (std::int64_t t = served + kBusTickNs; t < now + kBusTickNs; t += kBusTickNs) {
      const std::int64_t at = std::min(t, now);
      for (const auto& device : devices_) device->ServeAt(at);
    }
    served = now;
  }
}

// A snapshot taken under the mutex, so the server cannot change it midway.
FtdiUsbBed::Seen FtdiUsbBed::Look(std::size_t adapter) {
  const std::lock_guard<std::mutex> lock(mutex_);
  Device& device = *devices_.at(adapter);
  Seen seen;
  seen.clocked = device.clocked;
  seen.stepTimes = device.chip->StepTimes();
  seen.stepNs = device.chip->StepNs();
  // Default-seeded and passed to SignalValue; the values are meant to carry no noise.
  std::mt19937 noNoise;
  const auto starts = device.module->ConversionStarts();
  for (std::size_t i = 0; i < starts.size(); ++i) {
    const std::int64_t ns = (starts[i] - link::SimulatedModule::TimePoint{}).count();
    seen.conversionNs.push_back(ns);
    // One expected value for each conversion start after the first, taken at that start's instant.
    if (i > 0) seen.moduleValues.push_back(link::SignalValue(device.spec, static_cast<double>(ns) / 1e9, noNoise));
  }
  seen.outputs = device.chip->Outputs();
  seen.syncBitBang = device.chip->InSyncBitBang();
  // UART when neither bit-bang mode is set.
  seen.uart = !device.chip->InSyncBitBang() && !device.chip->InAsyncBitBang();
  seen.modulePowered = device.module->Powered();
  seen.driverReleased = device.driverReleased;
  seen.driverAttached = device.driverAttached;
  seen.vendorRequests = device.vendorRequests;
  return seen;
}

// Counts from the last time synchronous bit-bang was requested, since that empties `clocked`.
void FtdiUsbBed::UnplugAfter(std::size_t bytes, std::size_t adapter) {
  const std::lock_guard<std::mutex> lock(mutex_);
  devices_.at(adapter)->unplugAfter = bytes;
}

void FtdiUsbBed::PauseReadsAfter(std::size_t afterBytes, int ms, std::size_t adapter) {
  const std::lock_guard<std::mutex> lock(mutex_);
  devices_.at(adapter)->pauseAfter = afterBytes;
  // A pause already begun keeps its start; only its length changes.
  devices_.at(adapter)->pauseNs = static_cast<std::int64_t>(ms) * 1'000'000;
}

// Clears every permission bit of the node's file inside the testbed root, so a later open is
// refused by permissions.
void FtdiUsbBed::DenyAccess(std::size_t adapter) {
  const std::string path = root_ + devices_.at(adapter)->node;
  ::chmod(path.c_str(), 0);
}

}  // namespace valomer::testing
