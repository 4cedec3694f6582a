// Termination signals on POSIX systems, carried into the event loop by the self-pipe technique:
// the handler does only what is safe there, raising the end request (a lock-free atomic, which
// a capture run in progress reads) and writing the signal number into a socket; a socket
// notifier in the event loop reads it and runs the program's end.
//
// A signal that the parent set to be ignored stays ignored: `nohup` ignores SIGHUP so that the
// program outlives its terminal, and a shell without job control ignores SIGINT in what it
// starts with `&`, so that a Ctrl-C meant for the foreground leaves it alone. Catching either
// would undo that choice (a caught signal's handler survives no exec, an ignored one does, which
// is how the choice reaches us). SIGTERM is treated alike: only a deliberate parent ignores it.

#include <QSocketNotifier>
#include <array>
#include <cerrno>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

#include "platform_end.h"

namespace valomer::window {
namespace {

constexpr std::array<int, 3> kEndSignals{SIGTERM, SIGHUP, SIGINT};

// The handler's only state: where to write. -1 while no route is open.
volatile std::sig_atomic_t writeEnd = -1;

extern "C" void ForwardEndSignal(int signalNumber) {
  const int savedErrno = errno;  // the interrupted code may be about to read it
  EndRequested().store(true, std::memory_order_relaxed);
  const auto byte = static_cast<unsigned char>(signalNumber);
  // Non-blocking: with the socket full, an end request is already waiting to be read.
  [[maybe_unused]] const ssize_t written = ::write(writeEnd, &byte, 1);
  errno = savedErrno;
}

class PosixTerminationSignals : public TerminationSignals {
 public:
  explicit PosixTerminationSignals(std::function<void()> end) : end_(std::move(end)) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, sockets_.data()) != 0) {
      sockets_ = {-1, -1};
      return;  // no route: the signals keep their default action
    }
    notifier_ = std::make_unique<QSocketNotifier>(sockets_[1], QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(),
                     [this] { Drain(); });
    EndRequested().store(false);
    writeEnd = sockets_[0];
    struct sigaction action {};
    action.sa_handler = ForwardEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;  // system calls the signal interrupts carry on
    for (std::size_t i = 0; i < kEndSignals.size(); ++i) {
      ::sigaction(kEndSignals[i], nullptr, &previous_[i]);
      if (previous_[i].sa_handler == SIG_IGN) continue;
      caught_[i] = ::sigaction(kEndSignals[i], &action, nullptr) == 0;
    }
  }

  ~PosixTerminationSignals() override {
    if (sockets_[0] < 0) return;
    for (std::size_t i = 0; i < kEndSignals.size(); ++i) {
      if (caught_[i]) ::sigaction(kEndSignals[i], &previous_[i], nullptr);
    }
    writeEnd = -1;
    EndRequested().store(false);
    notifier_.reset();
    ::close(sockets_[0]);
    ::close(sockets_[1]);
  }

  PosixTerminationSignals(const PosixTerminationSignals&) = delete;
  PosixTerminationSignals& operator=(const PosixTerminationSignals&) = delete;

 private:
  void Drain() {
    std::array<unsigned char, 16> bytes{};
    bool any = false;
    while (::read(sockets_[1], bytes.data(), bytes.size()) > 0) any = true;
    if (any) end_();
  }

  std::function<void()> end_;
  std::array<int, 2> sockets_{-1, -1};  // [0] written by the handler, [1] read by the loop
  std::unique_ptr<QSocketNotifier> notifier_;
  std::array<struct sigaction, kEndSignals.size()> previous_{};
  std::array<bool, kEndSignals.size()> caught_{};  // the handler was installed for this one
};

}  // namespace

std::unique_ptr<TerminationSignals> RouteTerminationSignals(std::function<void()> end) {
  return std::make_unique<PosixTerminationSignals>(std::move(end));
}

}  // namespace valomer::window
