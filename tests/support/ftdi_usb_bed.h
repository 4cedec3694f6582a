#pragma once
// FTDI adapters on a USB bus of the test's own: umockdev's test bed holds each as a USB device
// (sysfs, descriptors, a /dev/bus/usb node) and answers the usbfs requests on its node (control
// transfers, URBs submitted, reaped and discarded) from the chip's model (ftdi_chip_model.h) with
// the simulated module behind its pins, so the unmodified libusb and libftdi1 run against it, in
// this process (the program links umockdev's preload library, as libusb's own tests do).
//
// Time is the host's own clock: the model runs in real time. The bus itself is hardware, which a
// busy host does not delay: a thread serves the transfers in flight at every 100 µs of the
// model's time since it last came round, so a late thread makes the host see data late, never
// the chip wait, unless no transfer was in flight at that instant.

#include <glib.h>
#include <umockdev.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bitbang_record.h"
#include "ftdi_chip_model.h"
#include "signal_spec.h"
#include "simulated_module.h"

namespace valomer::testing {

class FtdiUsbBed {
 public:
  struct Adapter {
    link::FtdiChip chip = link::FtdiChip::Ft232r;
    std::string serial = "A50285BI";
    std::string product = "";  // empty: the chip's own ("FT232R USB UART", ...)
    std::uint16_t bcdDevice = 0;  // 0: the chip's own; 0x1000 with "FT230X Basic UART" is an FT230X
  };

  explicit FtdiUsbBed(std::vector<Adapter> adapters,
                      const std::string& signal = "sim:wave=sine,freq=7,amp=127,offset=128");
  ~FtdiUsbBed();
  FtdiUsbBed(const FtdiUsbBed&) = delete;
  FtdiUsbBed& operator=(const FtdiUsbBed&) = delete;

  // What the test looks at, adapter by adapter (0: the first), under the bed's lock.
  struct Seen {
    std::vector<std::uint8_t> clocked;   // the bytes the chip took since it last entered synchronous bit-bang
    std::vector<std::int64_t> stepTimes;  // its steps' instants, ns
    std::int64_t stepNs = 0;
    std::vector<std::int16_t> moduleValues;  // the signal at the module's conversions after the first
    std::vector<std::int64_t> conversionNs;  // the module's conversion starts, ns of the chip's clock
    std::uint8_t outputs = 0;                // the output pins now
    bool syncBitBang = false;
    bool uart = false;  // back in UART mode
    bool modulePowered = false;
    int driverReleased = 0;  // times the kernel driver was detached (usbfs DISCONNECT)
    int driverAttached = 0;  // times it was given back (usbfs CONNECT)
    int vendorRequests = 0;  // vendor control requests that reached the chip
  };
  Seen Look(std::size_t adapter = 0);

  // The chip is pulled out once it has taken `bytes` bytes in synchronous bit-bang mode.
  void UnplugAfter(std::size_t bytes, std::size_t adapter = 0);
  // No IN transfer is served for `ms` once the chip has taken `afterBytes` bytes in synchronous
  // bit-bang mode: a host that stopped reading.
  void PauseReadsAfter(std::size_t afterBytes, int ms, std::size_t adapter = 0);
  // The adapter's device node made unreadable (mode 000), as for a user without the udev rule.
  void DenyAccess(std::size_t adapter = 0);

  std::string RootDir() const { return root_; }

  struct Device;

 private:
  void Serve();

  UMockdevTestbed* testbed_ = nullptr;
  std::string root_;
  std::vector<std::unique_ptr<Device>> devices_;
  std::mutex mutex_;
  std::atomic<bool> quit_{false};
  std::thread server_;
};

}  // namespace valomer::testing
