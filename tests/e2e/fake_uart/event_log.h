#pragma once
// The fake UART's record of what happened on its lines. Events are kept in memory and written
// out in one go: a capture makes some 290,000 events a few microseconds apart, and a write()
// per event would slow the line calls enough to stretch the record the program is measuring.
// The port writes the log when the break on TXD starts or ends (the start and end of every
// capture, switching on and off, start-up and shutdown: moments between conversions, so a test
// can watch progress), at the last close of the port and at process exit.
//
// File format, one event per line, in the order they happened:
//   # pid <pid>                     once per written block (several processes may share a file)
//   <monotonic ns> <event> <value>
// Events: open <fd>, close <fd>, dtr 0|1, rts 0|1, brk 0|1, dsr 0|1 (the value a modem status
// read returned), mset <bits> (TIOCMSET: TIOCM_DTR | TIOCM_RTS as written, in decimal), excl
// <fd> (TIOCEXCL), nxcl <fd> (TIOCNXCL), termios <c_cflag in hex> (a tcsetattr/TCSETS*).
// The clock is CLOCK_MONOTONIC, the clock that Python's time.monotonic_ns() reads, so that a
// test can tell which events fell between two of its own actions.

#include <cstdint>
#include <string>
#include <vector>

namespace fake_uart {

enum class EventKind : std::uint8_t { Open, Close, Dtr, Rts, Brk, Dsr, Mset, Excl, Nxcl, Termios };

struct Event {
  std::int64_t ns;
  EventKind kind;
  std::uint32_t value;
};

class EventLog {
 public:
  // An empty path records nothing.
  explicit EventLog(std::string path);

  void Add(EventKind kind, std::uint32_t value);
  // Appends what was recorded since the last flush to the file.
  void Flush();

 private:
  std::string path_;
  std::vector<Event> pending_;
};

std::int64_t MonotonicNs();

}  // namespace fake_uart
