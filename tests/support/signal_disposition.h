#pragma once
// How a POSIX signal is handled, read and set for a test's lifetime.

#include <csignal>

namespace valomer::testing {

inline void (*HandlerOf(int signalNumber))(int) {
  struct sigaction now {};
  sigaction(signalNumber, nullptr, &now);
  return now.sa_handler;
}

// Sets how a signal is handled for its lifetime, whatever this test process inherited (a job
// started in the background by a shell ignores SIGINT), and puts the former handling back.
class Disposition {
 public:
  Disposition(int signalNumber, void (*handler)(int)) : signalNumber_(signalNumber) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigaction(signalNumber, &action, &previous_);
  }
  ~Disposition() { sigaction(signalNumber_, &previous_, nullptr); }
  Disposition(const Disposition&) = delete;
  Disposition& operator=(const Disposition&) = delete;

 private:
  int signalNumber_;
  struct sigaction previous_ {};
};

}  // namespace valomer::testing
