#include "measurements.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

#include "capture_schedule.h"

namespace valomer::scope {

namespace {

// Crossing instants in samples from the first one, by direction.
struct Crossings {
  std::vector<double> rising;
  std::vector<double> falling;
};

// Where the signal last passed `mean` before sample `at`, going up (or down): between the last
// sample below (above) the mean and the one after it, interpolated.
double LastPassBefore(std::span<const std::int16_t> samples, std::size_t at, double mean, bool rising) {
  std::size_t k = at;
  while (k > 0) {
    --k;
    const double x = samples[k];
    if (rising ? x < mean : x > mean) {
      const double next = samples[k + 1];
      return static_cast<double>(k) + (mean - x) / (next - x);
    }
  }
  return static_cast<double>(at);  // not reached: the band's far side lies beyond the mean
}

// Half the band's width: twice the median step between neighbours (the noise) up to a quarter
// of the peak-to-peak value, and kCrossingHysteresis at the least.
double Hysteresis(std::span<const std::int16_t> samples, int peakToPeak) {
  if (samples.size() < 2) return kCrossingHysteresis;
  std::vector<int> steps(samples.size() - 1);
  for (std::size_t i = 1; i < samples.size(); ++i) steps[i - 1] = std::abs(samples[i] - samples[i - 1]);
  const auto middle = steps.begin() + static_cast<std::ptrdiff_t>(steps.size() / 2);
  std::nth_element(steps.begin(), middle, steps.end());
  return std::max(kCrossingHysteresis, std::min(2.0 * *middle, peakToPeak / 4.0));
}

Crossings FindCrossings(std::span<const std::int16_t> samples, double mean, int peakToPeak) {
  enum class Side { Unknown, Low, High };
  const double hysteresis = Hysteresis(samples, peakToPeak);
  const double upper = mean + hysteresis;
  const double lower = mean - hysteresis;
  Crossings crossings;
  Side side = Side::Unknown;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const double x = samples[i];
    if (x >= upper && side != Side::High) {
      if (side == Side::Low) crossings.rising.push_back(LastPassBefore(samples, i, mean, true));
      side = Side::High;
    } else if (x <= lower && side != Side::Low) {
      if (side == Side::High) crossings.falling.push_back(LastPassBefore(samples, i, mean, false));
      side = Side::Low;
    }
  }
  return crossings;
}

// Whether the crossings of one direction are evenly enough spaced to be a period's.
bool Regular(const std::vector<double>& at) {
  const double period = (at.back() - at.front()) / static_cast<double>(at.size() - 1);
  for (std::size_t i = 1; i < at.size(); ++i) {
    if (std::abs(at[i] - at[i - 1] - period) > kPeriodTolerance * period) return false;
  }
  return true;
}

// The period in samples: from the direction whose crossings span the longer time, provided
// every direction that crosses twice does so regularly.
std::optional<double> PeriodInSamples(const Crossings& crossings) {
  const std::vector<double>* best = nullptr;
  for (const std::vector<double>* at : {&crossings.rising, &crossings.falling}) {
    if (at->size() < 2) continue;
    if (!Regular(*at)) return std::nullopt;
    if (best == nullptr || at->back() - at->front() > best->back() - best->front()) best = at;
  }
  if (best == nullptr) return std::nullopt;
  return (best->back() - best->front()) / static_cast<double>(best->size() - 1);
}

// "—" in UTF-8, spelled out so that no compiler's source character set is in question.
const std::string kNone = "\xE2\x80\x94";

// A number with `decimals` places and a full stop, whatever the locale.
std::string Fixed(double value, int decimals) {
  char text[64];
  const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
  return std::string(text, result.ptr);
}

}  // namespace

std::optional<double> Measurements::FrequencyHz() const {
  if (!periodMs || *periodMs <= 0.0) return std::nullopt;
  return 1000.0 / *periodMs;
}

Measurements Measure(std::span<const std::int16_t> samples) {
  Measurements figures;
  figures.count = samples.size();
  if (samples.empty()) return figures;
  const auto [low, high] = std::minmax_element(samples.begin(), samples.end());
  figures.minimum = *low;
  figures.maximum = *high;
  double sum = 0.0;
  for (const std::int16_t x : samples) sum += x;
  figures.mean = sum / static_cast<double>(samples.size());
  double squares = 0.0;
  for (const std::int16_t x : samples) squares += (x - figures.mean) * (x - figures.mean);
  figures.rmsAboutMean = std::sqrt(squares / static_cast<double>(samples.size()));
  if (const auto period = PeriodInSamples(FindCrossings(samples, figures.mean, figures.PeakToPeak()))) {
    figures.periodMs = *period * kSampleSpacingMs;
  }
  return figures;
}

std::string MeasurementsLine(const Measurements& figures) {
  std::string line = "samples " + std::to_string(figures.count);
  if (figures.count == 0) return line;
  line += ", min " + std::to_string(figures.minimum) + ", max " + std::to_string(figures.maximum) +
          ", peak-to-peak " + std::to_string(figures.PeakToPeak()) + ", mean " + Fixed(figures.mean, 1) +
          ", rms " + Fixed(figures.rmsAboutMean, 1);
  const auto frequency = figures.FrequencyHz();
  if (figures.periodMs && frequency) {
    line += ", period " + Fixed(*figures.periodMs, 2) + " ms, frequency " + Fixed(*frequency, 2) + " Hz";
  } else {
    line += ", period " + kNone + ", frequency " + kNone;
  }
  return line;
}

}  // namespace valomer::scope
