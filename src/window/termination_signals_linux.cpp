// Termination signals on POSIX systems, carried into the event loop by the self-pipe technique:
// the scope layer's stop signals (stop_signals.h, the one stop policy of both programs: the stop
// request that a capture run in progress reads, and a signal the parent ignored left ignored)
// write each signal's number into a socket; a socket notifier in the event loop reads it and runs
// the program's end.

#include <QSocketNotifier>
#include <array>
#include <sys/socket.h>
#include <unistd.h>

#include "platform_end.h"
#include "stop_signals.h"

namespace valomer::window {
namespace {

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
    // A second signal is one more notification: the end runs in the event loop, once.
    signals_ = std::make_unique<base::StopSignals>(
        base::StopSignalOptions{.notifyDescriptor = sockets_[0], .secondEndsAtOnce = false});
  }

  ~PosixTerminationSignals() override {
    if (sockets_[0] < 0) return;
    signals_.reset();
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
  std::unique_ptr<base::StopSignals> signals_;
};

}  // namespace

std::unique_ptr<TerminationSignals> RouteTerminationSignals(std::function<void()> end) {
  return std::make_unique<PosixTerminationSignals>(std::move(end));
}

}  // namespace valomer::window
