#pragma once
// The system timer held at its finest period for as long as a log sleeps between its samples.
//
// Windows wakes a sleeping thread only at its timer's ticks, 15.6 ms apart unless a program
// asks for finer ones (timeBeginPeriod), so a sleep to a deadline a few milliseconds away can
// end 15 ms late: at a short interval nearly every sample of a log would be late. While a
// FineTimerPeriod lives the ticks are 1 ms apart; the period goes back as it ends, on every way
// out of the log. Linux's sleeps run on high-resolution timers whatever the program does, so
// there it asks for nothing.

namespace valomer::timing {

class FineTimerPeriod {
 public:
  FineTimerPeriod();
  ~FineTimerPeriod();
  FineTimerPeriod(const FineTimerPeriod&) = delete;
  FineTimerPeriod& operator=(const FineTimerPeriod&) = delete;

  // Whether the system took the request (always false where nothing is asked).
  bool Raised() const { return raised_; }

 private:
  bool raised_ = false;
};

// How late a sleep of the calling process may end on this system as its timer is set now: a
// wait that must be on time spins for that long before its deadline. 0 on Linux (its timers'
// slack is some tens of microseconds); on Windows two ticks of the timer (a sleep is rounded to
// whole ticks, and wakes at the tick after), 2 ms while a FineTimerPeriod is raised.
double SleepOvershootMs();

}  // namespace valomer::timing
