/*
 * Buffers line events in memory with a CLOCK_MONOTONIC timestamp and appends them to a text log in
 * one block per flush. Add stamps and queues each event; Flush formats the queue under a pid
 * header, writes it through the real open and close, and then empties the queue. An empty path
 * makes both calls do nothing.
 */
#include "event_log.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>

#include "real_calls.h"

namespace fake_uart {

namespace {

// Enough for a few captures of the longest record without growing in the middle of one.
constexpr std::size_t kReservedEvents = std::size_t{1} << 20;

const char* NameOf(EventKind kind) {
  switch (kind) {
    case EventKind::Open: return "open";
    case EventKind::Close: return "close";
    case EventKind::Dtr: return "dtr";
    case EventKind::Rts: return "rts";
    case EventKind::Brk: return "brk";
    case EventKind::Dsr: return "dsr";
    case EventKind::Mset: return "mset";
    case EventKind::Excl: return "excl";
    case EventKind::Nxcl: return "nxcl";
    case EventKind::Termios: return "termios";
  }
  return "?";
}

std::string Format(const std::vector<Event>& events) {
  std::string text = "# pid " + std::to_string(::getpid()) + "\n";
  // A rough per-line estimate, so that most blocks build without reallocating.
  text.reserve(text.size() + events.size() * 24);
  char line[64];
  for (const Event& event : events) {
    // Termios values are c_cflag bits, printed in hex; every other value is printed in decimal.
    const char* format = event.kind == EventKind::Termios ? "%" PRId64 " %s %" PRIx32 "\n"
                                                          : "%" PRId64 " %s %" PRIu32 "\n";
    const int length = std::snprintf(line, sizeof line, format, event.ns, NameOf(event.kind),
                                     event.value);
    if (length > 0) text.append(line, static_cast<std::size_t>(length));
  }
  return text;
}

void WriteAll(int fd, const std::string& text) {
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t step = ::write(fd, text.data() + written, text.size() - written);
    // Stops at the first write that returns zero or an error; a partial write resumes at the next
    // unwritten byte.
    if (step <= 0) return;
    written += static_cast<std::size_t>(step);
  }
}

}  // namespace

std::int64_t MonotonicNs() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  // Widening tv_sec to 64 bits before the multiply keeps a 32-bit time_t from overflowing: 2 s and
  // 5 ns give 2000000005.
  return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

EventLog::EventLog(std::string path) : path_(std::move(path)) {
  // Memory is reserved only when something will be recorded.
  if (!path_.empty()) pending_.reserve(kReservedEvents);
}

void EventLog::Add(EventKind kind, std::uint32_t value) {
  if (path_.empty()) return;
  pending_.push_back(Event{MonotonicNs(), kind, value});
}

void EventLog::Flush() {
  if (path_.empty() || pending_.empty()) return;
  // The real open: the log file is no port, and this must not re-enter the interposer.
  const int fd = Real().open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    std::fprintf(stderr, "fake-uart: cannot write the log %s\n", path_.c_str());
    return;
  }
  WriteAll(fd, Format(pending_));
  Real().close(fd);
  // Reached only after a successful open, so a failed open keeps the events for the next flush.
  pending_.clear();
}

}  // namespace fake_uart
