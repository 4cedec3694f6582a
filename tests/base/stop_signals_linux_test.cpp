// The one stop policy: SIGHUP, SIGINT and SIGTERM raise the stop request, name themselves and
// reach the notification descriptor; one that the parent left ignored stays ignored; the former
// handling comes back when the route closes; a second signal ends at once only where asked.

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <memory>
#include <vector>

#include "signal_disposition.h"
#include "stop_signals.h"

namespace valomer::base {
namespace {

using testing::Disposition;
using testing::HandlerOf;

constexpr std::array<int, 3> kStopSignals{SIGHUP, SIGINT, SIGTERM};

class SocketPair {
 public:
  SocketPair() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, ends_.data()), 0); }
  ~SocketPair() {
    ::close(ends_[0]);
    ::close(ends_[1]);
  }
  SocketPair(const SocketPair&) = delete;
  SocketPair& operator=(const SocketPair&) = delete;
  int WriteEnd() const { return ends_[0]; }
  // The bytes waiting at the read end.
  std::vector<int> Received() const {
    std::vector<int> bytes;
    unsigned char byte = 0;
    while (::read(ends_[1], &byte, 1) == 1) bytes.push_back(byte);
    return bytes;
  }

 private:
  std::array<int, 2> ends_{-1, -1};
};

TEST(StopSignals, EachStopSignalRaisesTheRequestNamesItselfAndNotifies) {
  for (const int number : kStopSignals) {
    SCOPED_TRACE(number);
    const Disposition fatal(number, SIG_DFL);
    SocketPair sockets;
    {
      const StopSignals signals({.notifyDescriptor = sockets.WriteEnd(), .secondEndsAtOnce = false});
      EXPECT_TRUE(signals.Catches(number));
      EXPECT_FALSE(StopRequested().load());
      std::raise(number);
      EXPECT_TRUE(StopRequested().load());
      EXPECT_EQ(StopSignal(), number);
      std::raise(number);  // a second one is one more notification, the first stays named
      EXPECT_EQ(StopSignal(), number);
      EXPECT_EQ(sockets.Received(), (std::vector<int>{number, number}));
    }
    EXPECT_EQ(HandlerOf(number), SIG_DFL) << "the former handling is back";
    EXPECT_FALSE(StopRequested().load());
  }
}

// Ctrl+C, then a SIGTERM from a script's clean-up: the status says what stopped the run first.
TEST(StopSignals, TheFirstOfTwoDifferentSignalsIsTheOneNamed) {
  for (const int first : kStopSignals) {
    for (const int second : kStopSignals) {
      if (second == first) continue;
      SCOPED_TRACE(::testing::Message() << first << " then " << second);
      const Disposition fatalFirst(first, SIG_DFL);
      const Disposition fatalSecond(second, SIG_DFL);
      SocketPair sockets;
      const StopSignals signals({.notifyDescriptor = sockets.WriteEnd(), .secondEndsAtOnce = true});
      std::raise(first);
      std::raise(second);  // another kind: still caught, even where a second ends at once
      EXPECT_EQ(StopSignal(), first);
      EXPECT_EQ(sockets.Received(), (std::vector<int>{first, second}));
    }
  }
}

// A signal that comes during a system call (a write to a slow pipe, a wait on the port) must not
// make that call fail with EINTR: the run stops at its next look at the request instead.
TEST(StopSignals, TheHandlersRestartInterruptedCalls) {
  for (const bool secondEndsAtOnce : {false, true}) {
    for (const int number : kStopSignals) {
      SCOPED_TRACE(::testing::Message() << number << (secondEndsAtOnce ? ", second ends at once" : ""));
      const Disposition fatal(number, SIG_DFL);
      const StopSignals signals({.notifyDescriptor = -1, .secondEndsAtOnce = secondEndsAtOnce});
      struct sigaction installed {};
      ASSERT_EQ(::sigaction(number, nullptr, &installed), 0);
      const auto flags = static_cast<unsigned>(installed.sa_flags);
      EXPECT_NE(flags & static_cast<unsigned>(SA_RESTART), 0u);
      EXPECT_EQ((flags & static_cast<unsigned>(SA_RESETHAND)) != 0u, secondEndsAtOnce);
    }
  }
}

TEST(StopSignals, ASignalTheParentLeftIgnoredStaysIgnored) {
  for (const int ignored : kStopSignals) {
    SCOPED_TRACE(ignored);
    const Disposition ignoring(ignored, SIG_IGN);
    std::vector<std::unique_ptr<Disposition>> others;
    for (const int other : kStopSignals) {
      if (other != ignored) others.push_back(std::make_unique<Disposition>(other, SIG_DFL));
    }
    {
      const StopSignals signals;
      EXPECT_FALSE(signals.Catches(ignored));
      EXPECT_EQ(HandlerOf(ignored), SIG_IGN);
      std::raise(ignored);
      EXPECT_FALSE(StopRequested().load());
      EXPECT_EQ(StopSignal(), 0);
      for (const int other : kStopSignals) {
        if (other != ignored) {
          EXPECT_TRUE(signals.Catches(other)) << other;
        }
      }
    }
    EXPECT_EQ(HandlerOf(ignored), SIG_IGN);
  }
}

TEST(StopSignals, ASecondSignalEndsAtOnceOnlyWhereAsked) {
  for (const bool secondEndsAtOnce : {false, true}) {
    SCOPED_TRACE(secondEndsAtOnce);
    const Disposition fatal(SIGTERM, SIG_DFL);
    const StopSignals signals({.notifyDescriptor = -1, .secondEndsAtOnce = secondEndsAtOnce});
    std::raise(SIGTERM);
    EXPECT_TRUE(StopRequested().load());
    // The next SIGTERM would take its default action: the process would end.
    EXPECT_EQ(HandlerOf(SIGTERM) == SIG_DFL, secondEndsAtOnce);
  }
}

}  // namespace
}  // namespace valomer::base
