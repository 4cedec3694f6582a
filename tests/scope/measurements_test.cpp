// The figures of a record, on signals of the simulated module taken at exact 0.2 ms instants:
// sines, squares, triangles and saws of known frequency at each time base's record length,
// dc, noise, and too little of a period. Then the one-line form the recorder prints.

#include <gtest/gtest.h>

#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "measurements.h"
#include "signal_spec.h"
#include "simulated_module.h"

namespace valomer::scope {
namespace {

// `count` conversions of the simulated module, the first `startMs` after its time origin and
// each next one 0.2 ms later, as a record's samples are.
std::vector<std::int16_t> Conversions(const std::string& spec, int count, double startMs = 0.0) {
  const link::SignalSpecParse parsed = link::ParseSignalSpec(spec);
  EXPECT_TRUE(parsed.Ok()) << spec << ": " << parsed.error;
  const std::chrono::steady_clock::time_point origin{};
  std::chrono::steady_clock::time_point now = origin;
  link::SimulatedModule module(parsed.spec, [&now] { return now; });
  module.SetBreak(true);
  std::vector<std::int16_t> samples;
  for (int k = 0; k < count; ++k) {
    const double ms = startMs + 0.2 * k;
    now = origin + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                       std::chrono::duration<double, std::milli>(ms));
    module.SetRts(true);
    module.SetRts(false);
    samples.push_back(module.LastSample());
  }
  return samples;
}

// Periodic signals, three periods or more in the record: the frequency within 1 %, and the
// level figures as the wave's shape gives them.
TEST(Measurements, PeriodicSignalsOfKnownFrequency) {
  struct Case {
    const char* name;
    std::string spec;
    int samples;       // a time base's record length
    double startMs;    // where in its period the record starts
    double hz;
    int minimum, maximum;  // -1: not checked (noise)
    double mean, rms;      // checked to 1 count where the record holds whole periods; -1: not
  };
  const double kSineRms = 100.0 / std::sqrt(2.0);
  const Case cases[]{
      {"5 Hz sine at 200 ms/div", "sim:wave=sine,freq=5", 11000, 0.0, 5.0, 28, 228, 128.0, kSineRms},
      {"5 Hz sine at 200 ms/div, late phase", "sim:wave=sine,freq=5", 11000, 37.3, 5.0, 28, 228, 128.0, kSineRms},
      {"3 Hz sine at 100 ms/div", "sim:wave=sine,freq=3", 5500, 11.0, 3.0, 28, 228, -1, -1},
      {"6 Hz sine at 50 ms/div", "sim:wave=sine,freq=6", 2750, 0.0, 6.0, 28, 228, -1, -1},
      {"15 Hz sine at 20 ms/div", "sim:wave=sine,freq=15", 1100, 5.0, 15.0, 28, 228, -1, -1},
      {"30 Hz sine at 10 ms/div, small", "sim:wave=sine,freq=30,amp=20", 550, 2.0, 30.0, 108, 148, -1, -1},
      {"500 Hz sine, ten samples a period", "sim:wave=sine,freq=500", 550, 0.0, 500.0, 33, 223, -1, -1},
      // Steep steps, and peaks that few samples reach: the band must stay well inside them.
      {"943.4 Hz sine, 5.3 samples a period", "sim:wave=sine,freq=943.4", 550, 0.0, 943.4, -1, -1, -1, -1},
      {"5 Hz sine with noise of 10", "sim:wave=sine,freq=5,noise=10", 11000, 0.0, 5.0, -1, -1, 128.0, -1},
      {"2 Hz square at 200 ms/div", "sim:wave=square,freq=2", 11000, 100.0, 2.0, 28, 228, -1, -1},
      {"4 Hz square, whole periods", "sim:wave=square,freq=4", 5000, 0.1, 4.0, 28, 228, 128.0, 100.0},
      {"30 Hz square at 10 ms/div", "sim:wave=square,freq=30,amp=50,offset=60", 550, 1.0, 30.0, 10, 110, -1, -1},
      {"7 Hz triangle at 50 ms/div", "sim:wave=triangle,freq=7", 2750, 3.0, 7.0, 28, 228, -1, -1},
      {"4 Hz saw at 100 ms/div", "sim:wave=saw,freq=4", 5500, 20.0, 4.0, 28, 228, -1, -1},
      // Small clean signals: no band of a fixed few counts may hide them, and one as narrow as
      // the signal must not count a run of samples lying on the mean as crossings.
      {"5 Hz sine of 4 counts, mean on a code", "sim:wave=sine,freq=5,amp=2", 11000, 0.0, 5.0, 126, 130, 128.0, -1},
      {"5 Hz sine of 2 counts", "sim:wave=sine,freq=5,amp=1", 11000, 0.0, 5.0, 127, 129, 128.0, -1},
      {"50 Hz square of 1 count, samples on the band's edges", "sim:wave=square,freq=50,amp=0.5,offset=127.5", 1100,
       0.1, 50.0, 127, 128, 127.5, 0.5},
  };
  for (const Case& c : cases) {
    const Measurements m = Measure(Conversions(c.spec, c.samples, c.startMs));
    EXPECT_EQ(m.count, static_cast<std::size_t>(c.samples)) << c.name;
    ASSERT_TRUE(m.FrequencyHz().has_value()) << c.name;
    EXPECT_NEAR(*m.FrequencyHz(), c.hz, 0.01 * c.hz) << c.name;
    EXPECT_NEAR(*m.periodMs, 1000.0 / c.hz, 0.01 * 1000.0 / c.hz) << c.name;
    if (c.minimum >= 0) {
      EXPECT_EQ(m.minimum, c.minimum) << c.name;
    }
    if (c.maximum >= 0) {
      EXPECT_EQ(m.maximum, c.maximum) << c.name;
    }
    EXPECT_EQ(m.PeakToPeak(), m.maximum - m.minimum) << c.name;
    if (c.mean >= 0) {
      EXPECT_NEAR(m.mean, c.mean, 1.0) << c.name;
    }
    if (c.rms >= 0) {
      EXPECT_NEAR(m.rmsAboutMean, c.rms, 1.0) << c.name;
    }
  }
}

// Each crossing is placed between its two samples where the line through them meets the mean,
// not at a sample: on a sine whose period is no whole number of samples the period then comes
// out within a hundredth of a percent, where a crossing put anywhere else in its step is off
// by a few hundredths.
TEST(Measurements, CrossingsAreInterpolatedBetweenSamples) {
  struct Case {
    const char* name;
    std::string spec;
    int samples;
    double startMs;
    double hz;
  };
  const Case cases[]{
      {"480 Hz sine at 10 ms/div", "sim:wave=sine,freq=480", 550, 0.0, 480.0},
      {"480 Hz sine, late phase", "sim:wave=sine,freq=480", 550, 0.37, 480.0},
      {"130 Hz sine at 20 ms/div", "sim:wave=sine,freq=130", 1100, 0.05, 130.0},
  };
  for (const Case& c : cases) {
    const Measurements m = Measure(Conversions(c.spec, c.samples, c.startMs));
    ASSERT_TRUE(m.periodMs.has_value()) << c.name;
    EXPECT_NEAR(*m.periodMs, 1000.0 / c.hz, 1e-4 * 1000.0 / c.hz) << c.name;
  }
}

// The figure the window is known by: a 5 Hz sine at 200 ms/div reads 5.00 Hz.
TEST(Measurements, FiveHertzSineReadsFivePointZeroZero) {
  const std::string line = MeasurementsLine(Measure(Conversions("sim:wave=sine,freq=5", 11000)));
  EXPECT_NE(line.find("period 200.00 ms, frequency 5.00 Hz"), std::string::npos) << line;
}

// No period where the signal does not repeat within the record or crosses nothing: dc, dc with
// a few counts of noise (whose steps size the band, short records too), noise, under one
// period, a square of one period's edges.
TEST(Measurements, NoPeriodWhereThereIsNone) {
  struct Case {
    const char* name;
    std::string spec;
    int samples;
  };
  const Case cases[]{
      {"dc", "sim:wave=dc,offset=77", 550},
      {"dc with noise of 2", "sim:wave=dc,offset=128,noise=2", 11000},
      {"dc with noise of 1 at 10 ms/div", "sim:wave=dc,offset=128,noise=1", 550},
      {"dc with noise of 2 at 10 ms/div", "sim:wave=dc,offset=128,noise=2", 550},
      {"dc with noise of 3 at 200 ms/div", "sim:wave=dc,offset=100,noise=3", 11000},
      {"noise at 10 ms/div", "sim:wave=noise", 550},
      {"noise at 200 ms/div", "sim:wave=noise", 11000},
      {"noise on a slow sine", "sim:wave=sine,freq=0.2,amp=10,noise=100", 11000},
      {"half a period of a 5 Hz sine at 10 ms/div", "sim:wave=sine,freq=5", 550},
      {"one rise and one fall of a 1 Hz square", "sim:wave=square,freq=1", 5500},
  };
  for (const Case& c : cases) {
    const Measurements m = Measure(Conversions(c.spec, c.samples, 10.0));
    EXPECT_FALSE(m.periodMs.has_value()) << c.name << ": " << *m.periodMs << " ms";
    EXPECT_FALSE(m.FrequencyHz().has_value()) << c.name;
  }
  const Measurements dc = Measure(Conversions("sim:wave=dc,offset=77", 550));
  EXPECT_EQ(dc.minimum, 77);
  EXPECT_EQ(dc.maximum, 77);
  EXPECT_EQ(dc.PeakToPeak(), 0);
  EXPECT_DOUBLE_EQ(dc.mean, 77.0);
  EXPECT_DOUBLE_EQ(dc.rmsAboutMean, 0.0);
  // Uniform noise of 100 counts' peak: its RMS is 100 / sqrt(3).
  const Measurements noise = Measure(Conversions("sim:wave=noise", 11000));
  EXPECT_NEAR(noise.mean, 128.0, 2.0);
  EXPECT_NEAR(noise.rmsAboutMean, 100.0 / std::sqrt(3.0), 2.0);
}

// A period needs two crossings the same way, each after the signal lay beyond the band on the
// other side: 1.32 periods of a 12 Hz sine from its lowest point give one.
TEST(Measurements, OneWholePeriodIsEnough) {
  const Measurements m = Measure(Conversions("sim:wave=sine,freq=12", 550, 62.5));
  ASSERT_TRUE(m.FrequencyHz().has_value());
  EXPECT_NEAR(*m.FrequencyHz(), 12.0, 0.12);
}

TEST(Measurements, NothingToMeasure) {
  const Measurements m = Measure({});
  EXPECT_EQ(m.count, 0u);
  EXPECT_FALSE(m.periodMs.has_value());
  EXPECT_EQ(MeasurementsLine(m), "samples 0");
}

// The line, with and without a period, the same bytes under the users' locale (whose decimal
// separator is a comma).
TEST(Measurements, LineIsTheSameUnderEveryLocale) {
  Measurements m;
  m.count = 11000;
  m.minimum = 28;
  m.maximum = 228;
  m.mean = 127.96;
  m.rmsAboutMean = 70.7107;
  m.periodMs = 199.996;
  const std::string withPeriod =
      "samples 11000, min 28, max 228, peak-to-peak 200, mean 128.0, rms 70.7, period 200.00 ms, "
      "frequency 5.00 Hz";
  Measurements flat = m;
  flat.minimum = flat.maximum = 77;
  flat.mean = 77.0;
  flat.rmsAboutMean = 0.0;
  flat.periodMs.reset();
  const std::string withoutPeriod =
      "samples 11000, min 77, max 77, peak-to-peak 0, mean 77.0, rms 0.0, period \xE2\x80\x94, "
      "frequency \xE2\x80\x94";
  EXPECT_EQ(MeasurementsLine(m), withPeriod);
  EXPECT_EQ(MeasurementsLine(flat), withoutPeriod);

  const std::string previous = std::setlocale(LC_ALL, nullptr);
  if (std::setlocale(LC_ALL, "sl_SI.UTF-8") == nullptr) GTEST_SKIP() << "no sl_SI.UTF-8 locale here";
  const std::string underSlovene = MeasurementsLine(m);
  std::setlocale(LC_ALL, previous.c_str());
  EXPECT_EQ(underSlovene, withPeriod);
}

}  // namespace
}  // namespace valomer::scope
