// The stop signals on POSIX systems: the handler does only what is safe there, raising the stop
// request (a lock-free atomic), noting the first signal and writing its number to the descriptor.

#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>

#include "stop_signals.h"

namespace valomer::base {

namespace {

constexpr std::array<int, 3> kStopSignals{SIGTERM, SIGHUP, SIGINT};

static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "the signal handler writes the stop request");
constinit std::atomic<bool> stopRequested{false};
constinit std::atomic<int> stopSignal{0};

// The handler's only other state: where to write. -1 while nowhere.
volatile std::sig_atomic_t notifyDescriptor = -1;

extern "C" void OnStopSignal(int signalNumber) {
  const int savedErrno = errno;  // the interrupted code may be about to read it
  int none = 0;
  stopSignal.compare_exchange_strong(none, signalNumber, std::memory_order_relaxed);
  stopRequested.store(true, std::memory_order_relaxed);
  if (notifyDescriptor >= 0) {
    const auto byte = static_cast<unsigned char>(signalNumber);
    // Non-blocking: with the descriptor full, a stop is already waiting to be read.
    [[maybe_unused]] const ssize_t written = ::write(notifyDescriptor, &byte, 1);
  }
  errno = savedErrno;
}

}  // namespace

struct StopSignals::Former {
  std::array<struct sigaction, kStopSignals.size()> actions{};
  std::array<bool, kStopSignals.size()> caught{};  // the handler was installed for this one
};

std::atomic<bool>& StopRequested() { return stopRequested; }

int StopSignal() { return stopSignal.load(); }

StopSignals::StopSignals(StopSignalOptions options) : former_(std::make_unique<Former>()) {
  stopRequested.store(false);
  stopSignal.store(0);
  notifyDescriptor = options.notifyDescriptor;
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  // SA_RESTART: the system calls a signal interrupts carry on (a write to a slow pipe goes on
  // rather than failing with EINTR). SA_RESETHAND: the handler runs once, the next such signal
  // takes its default action.
  action.sa_flags = static_cast<int>(SA_RESTART | (options.secondEndsAtOnce ? SA_RESETHAND : 0));
  for (std::size_t i = 0; i < kStopSignals.size(); ++i) {
    if (::sigaction(kStopSignals[i], nullptr, &former_->actions[i]) != 0) continue;
    if (former_->actions[i].sa_handler == SIG_IGN) continue;
    former_->caught[i] = ::sigaction(kStopSignals[i], &action, nullptr) == 0;
  }
}

StopSignals::~StopSignals() {
  for (std::size_t i = 0; i < kStopSignals.size(); ++i) {
    if (former_->caught[i]) ::sigaction(kStopSignals[i], &former_->actions[i], nullptr);
  }
  notifyDescriptor = -1;
  stopRequested.store(false);
}

bool StopSignals::Catches(int signalNumber) const {
  for (std::size_t i = 0; i < kStopSignals.size(); ++i) {
    if (kStopSignals[i] == signalNumber) {
      struct sigaction now {};
      return former_->caught[i] && ::sigaction(signalNumber, nullptr, &now) == 0 &&
             now.sa_handler == OnStopSignal;
    }
  }
  return false;
}

void MakeFileSizeLimitAWriteError() { std::signal(SIGXFSZ, SIG_IGN); }

}  // namespace valomer::base
