#pragma once
// What a run of samples measures: how many, the extremes, the mean, the RMS about the mean,
// and, for a signal that repeats, its period and frequency. The window's measurements box and
// the recorder's --stats line show these same figures.
//
// The period: the signal is read through a Schmitt trigger around its own mean (it must rise
// to mean + h after lying at mean - h or lower to count as a rising crossing, and the other way
// round for a falling one), so that noise near the mean crosses nothing. h is sized from the
// noise measured: twice the median step between neighbouring samples, up to a quarter of the
// peak-to-peak value. Noise of a few counts on a slow signal then widens the band beyond its
// own reach, the jumps of a square wave are too few to move the median, and a fast signal's
// steep steps still leave it half its height to cross. A clean slow signal steps by 0 or 1
// counts: its band is half a count, kCrossingHysteresis, the converter's own rounding, so that
// a sample lying on the mean is on neither side, and a signal of a few counts' height still
// crosses (no fixed width of counts hides it). Where noise does get through the band, its
// crossings are too uneven to make a period (below). Each crossing is placed where the signal
// last passed the mean itself before it got through the band, between two samples by linear
// interpolation.
// The period is the time from the first to the last crossing of one direction divided by the
// whole periods between them, so that its error is that of two crossings spread over all of
// them. There is none when neither direction crosses twice, or when the intervals between
// crossings are too uneven for the signal to repeat (noise).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace valomer::scope {

// Half the width of the band around the mean that a crossing must pass through, in counts, at
// the least: the converter's rounding.
inline constexpr double kCrossingHysteresis = 0.5;

// How far any one interval between crossings may lie from their mean, as a fraction of it,
// for the crossings to make a period.
inline constexpr double kPeriodTolerance = 0.2;

struct Measurements {
  std::size_t count = 0;  // samples measured; none: every other figure is meaningless
  int minimum = 0;
  int maximum = 0;
  double mean = 0.0;
  double rmsAboutMean = 0.0;         // the standard deviation over all the samples
  std::optional<double> periodMs;    // none where the signal shows no period

  int PeakToPeak() const { return maximum - minimum; }
  std::optional<double> FrequencyHz() const;
};

// The figures of samples taken 0.2 ms apart (kSampleSpacingMs), each 0..255.
Measurements Measure(std::span<const std::int16_t> samples);

// The figures as one line of plain text, the same bytes under every locale, without a line
// end: "samples 11000, min 28, max 228, peak-to-peak 200, mean 128.0, rms 70.7,
// period 200.00 ms, frequency 5.00 Hz". Where there is no period both read "—"; with no
// samples at all, "samples 0".
std::string MeasurementsLine(const Measurements& figures);

}  // namespace valomer::scope
