#pragma once
// A log on the plot: what the window keeps of a log it shows (its summary, never its samples)
// and how the two bars stand over it. While a log is shown, the bars move over the log instead
// of the record: the position bar sets the view's end, the zoom bar its samples a column; what
// they stood at for the record is kept and given back when a record is taken or opened or a
// time base is chosen.

#include <QString>
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "log_summary.h"
#include "log_trace.h"

namespace valomer::window {

struct LogShown {
  scope::LogSummary summary;
  int intervalMs = 0;
  scope::LogView view;
  std::vector<std::int64_t> zoomSteps;  // the zoom bar's values, in samples a column
  // The position bar counts in these many samples, so that a log of any length fits its range.
  std::int64_t barUnit = 1;
  // Being logged now: it grows as the samples come (log_capture.cpp).
  bool live = false;
  // The zoom bar at its end: the whole log in one plot, however long it grows.
  bool wholeLog = true;

  // The record view's bars, to be given back.
  struct Bars {
    int positionMaximum = 0;
    int positionValue = 0;
    int positionPage = 0;
    int zoomValue = 0;
    QString readout;
  };
  Bars recordBars;
};

// Whether the file at `path` begins as a log's does (which reader "Odpri meritev (CSV) …" uses);
// false for anything that could not be read, which the record's reading then refuses.
bool FileStartsAsLog(const QString& path);

// "250", "2,5s", "34m", "2,2h": a division's span in the read-out (ms bare, as a record's).
QString ShortDuration(double ms);
// "2:03:04,560": a time from the log's start, to the millisecond.
QString ClockTime(double ms);

}  // namespace valomer::window
