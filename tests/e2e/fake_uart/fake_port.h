#pragma once
// The one fake serial device, whose descriptors act as a UART with modem lines, and the
// converter module wired to those lines. The device is either
// - a regular file named by VALOMER_FAKE_UART_PATH, whose descriptors are taken over as the
//   process opens it; or
// - a terminal known by its device number, VALOMER_FAKE_UART_RDEV ("MAJOR:MINOR", a
//   pseudo-terminal's slave), whose descriptors are taken over at their first line request
//   (TIOCM*, TIOCSBRK/CBRK, TIOCEXCL/NXCL), however the process came by them. Wine opens a COM
//   port in its server and hands the program's process another descriptor over a socket; the
//   server itself makes no line requests (it only reads the settings, to see a terminal), so
//   there the terminal stays real.
//
// Like a real Linux serial driver it raises DTR and RTS when the port is first opened (a
// program must put them at rest itself) and drops every output when the last descriptor
// closes. TIOCEXCL and TIOCNXCL are recorded but grant nothing to refuse: a second process is
// kept out by flock on the file, which stays a real system call, as it is for a real device.

#include <sys/types.h>
#include <termios.h>

#include <array>
#include <atomic>
#include <mutex>
#include <string>

#include "event_log.h"
#include "simulated_module.h"

namespace fake_uart {

class FakePort {
 public:
  // Reads VALOMER_FAKE_UART_PATH or VALOMER_FAKE_UART_RDEV, VALOMER_FAKE_UART_SIGNAL and
  // VALOMER_FAKE_UART_LOG.
  static FakePort& Instance();

  // Whether the device is taken over at open (a file) or at the first line request (a terminal
  // known by its device number).
  bool AdoptsAtOpen() const { return !byDeviceNumber_; }
  bool AdoptsAtLineRequest() const { return byDeviceNumber_; }
  // Whether `fd` is the device: the same file by device and inode, so that any spelling of the
  // path counts, or a character device of that number. Leaves errno alone.
  bool IsDevice(int fd) const;
  // A descriptor of the device came into being (open) or was copied (dup, F_DUPFD).
  void Opened(int fd);
  void Duplicated(int from, int to);
  // Lock-free: asked for every descriptor that the process touches.
  bool Owns(int fd) const {
    return fd >= 0 && static_cast<std::size_t>(fd) < kMaxFd &&
           owned_[static_cast<std::size_t>(fd)].load(std::memory_order_acquire);
  }
  void Closed(int fd);

  // The terminal calls on a descriptor of the device; results as the C library's.
  int Ioctl(int fd, unsigned long request, void* argument);
  int GetAttributes(termios* settings);
  int SetAttributes(const termios* settings);

  // Writes out what the log holds (also done by the port itself when the break starts or ends
  // and at the last close).
  void FlushLog();

  // Whether the signal text was good; when not, opening the device fails.
  bool Usable() const { return usable_; }

 private:
  static constexpr std::size_t kMaxFd = 4096;

  FakePort();
  void Own(int fd, bool owned);
  void SetDtr(bool on);
  void SetRts(bool on);
  void SetBreak(bool on);
  int ModemBits();
  void SpendLineTime() const;

  std::string path_;
  bool byDeviceNumber_ = false;
  dev_t deviceNumber_ = 0;
  bool usable_ = true;
  double latencyUs_ = 0.0;
  std::array<std::atomic<bool>, kMaxFd> owned_{};

  std::mutex mutex_;  // everything below
  int openDescriptors_ = 0;
  bool dtr_ = false;
  bool rts_ = false;
  bool break_ = false;
  termios settings_{};
  valomer::link::SimulatedModule module_;
  EventLog log_;
};

}  // namespace fake_uart
