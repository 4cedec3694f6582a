#pragma once
// Waiting in a window test for what the window's event loop brings about (a record drawn, a
// capture or log thread's end told): the loop runs meanwhile, so the handlers do their work.

#include <QDeadlineTimer>
#include <QTest>

#include <functional>

namespace valomer::testing {

// Generous: the machine may be busy with other builds; a record takes 2.2 s at most.
inline constexpr int kEventWaitMs = 60'000;

// Runs the event loop until `done` holds (true), or the time-out passes (false).
inline bool WaitFor(const std::function<bool()>& done) {
  const QDeadlineTimer deadline(kEventWaitMs);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QTest::qWait(5);
  }
  return true;
}

}  // namespace valomer::testing
