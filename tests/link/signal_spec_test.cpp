// The simulated module's signal: the text that describes it and the values it gives.

#include "signal_spec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using valomer::link::ParseSignalSpec;
using valomer::link::SignalSpec;
using valomer::link::SignalValue;
using valomer::link::Wave;

// A text together with the full spec it has to parse to.
struct GoodCase {
  std::string text;
  SignalSpec expected;
};

TEST(SignalSpecParse, AcceptsEveryFieldOptionally) {
  // The fields are, in order: wave, frequency, amplitude, offset, noise and latency in
  // microseconds, as the square case's text shows. "sim" and "sim:" alone give a 5 Hz sine of
  // amplitude 100 around 128, with no noise or latency.
  const SignalSpec defaults{Wave::Sine, 5.0, 100.0, 128.0, 0.0, 0.0};
  // Fields come in any order. The last of a repeated field counts, exponents are read, a frequency
  // of 0 is accepted and 100000 is the largest latency taken.
  const std::vector<GoodCase> cases = {
      {"sim", defaults},
      {"sim:", defaults},
      {"sim:wave=dc,offset=170", {Wave::Dc, 5.0, 100.0, 170.0, 0.0, 0.0}},
      {"sim:wave=square,freq=2.5,amp=50,offset=-3,noise=4,latency_us=20",
       {Wave::Square, 2.5, 50.0, -3.0, 4.0, 20.0}},
      {"sim:latency_us=7.5,wave=triangle", {Wave::Triangle, 5.0, 100.0, 128.0, 0.0, 7.5}},
      {"sim:latency_us=100000", {Wave::Sine, 5.0, 100.0, 128.0, 0.0, 100000.0}},  // the longest
      {"sim:wave=saw,freq=0", {Wave::Saw, 0.0, 100.0, 128.0, 0.0, 0.0}},
      {"sim:wave=noise,amp=1e1", {Wave::Noise, 5.0, 10.0, 128.0, 0.0, 0.0}},
      {"sim:wave=sine,wave=dc", {Wave::Dc, 5.0, 100.0, 128.0, 0.0, 0.0}},  // the last one counts
  };
  for (const GoodCase& c : cases) {
    SCOPED_TRACE(c.text);
    const auto parsed = ParseSignalSpec(c.text);
    // On failure the parser's error is printed, to show which field it rejected.
    ASSERT_TRUE(parsed.Ok()) << parsed.error;
    EXPECT_EQ(parsed.spec.wave, c.expected.wave);
    EXPECT_EQ(parsed.spec.freqHz, c.expected.freqHz);
    EXPECT_EQ(parsed.spec.amp, c.expected.amp);
    EXPECT_EQ(parsed.spec.offset, c.expected.offset);
    EXPECT_EQ(parsed.spec.noise, c.expected.noise);
    EXPECT_EQ(parsed.spec.latencyUs, c.expected.latencyUs);
  }
}

struct BadCase {
  std::string text;
  std::string named;  // what the error has to name
};

// Each rejected text has an unknown or upper-case key, an empty or missing value, trailing
// characters, a leading space, a negative, NaN, infinite or overflowing number, a latency above
// 100000, or no "sim" or "sim:" start. A text without that start must be named whole in the error.
TEST(SignalSpecParse, RejectsMalformedTextNamingTheBadField) {
  const std::vector<BadCase> cases = {
      {"sim:foo=1", "foo"},
      {"sim:wave=sinus", "wave"},
      {"sim:wave=", "wave"},
      {"sim:wave", "wave"},
      {"sim:freq=abc", "freq"},
      {"sim:freq=5x", "freq"},
      {"sim:freq= 5", "freq"},
      {"sim:freq=-1", "freq"},
      {"sim:freq=nan", "freq"},
      {"sim:amp=", "amp"},
      {"sim:amp=-2", "amp"},
      {"sim:offset=inf", "offset"},
      {"sim:noise=1e999", "noise"},
      {"sim:noise=-0.5", "noise"},
      {"sim:latency_us=-5", "latency_us"},
      {"sim:latency_us=1e9", "above 100000"},
      {"sim:latency_us=100000.5", "latency_us"},
      {"sim:wave=dc,offset=12,freq=x", "freq"},
      {"sim:WAVE=dc", "WAVE"},
      {"simulated", "simulated"},
      {"sim;wave=dc", "sim;wave=dc"},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.text);
    const auto parsed = ParseSignalSpec(c.text);
    EXPECT_FALSE(parsed.Ok());
    EXPECT_NE(parsed.error.find(c.named), std::string::npos) << parsed.error;
  }
}

struct ValueCase {
  const char* what;
  SignalSpec spec;
  double seconds;
  int expected;
};

// A new generator seeded with 1 for each call makes every value repeatable.
int Value(const SignalSpec& spec, double seconds) {
  std::mt19937 random(1);
  return SignalValue(spec, seconds, random);
}

// Worked example: a sine at a quarter period is 128 + 100 = 228. The triangle reaches 178 at an
// eighth. The saw climbs from 28 through 128 at the half to 178 at three quarters, and the square
// is 228 in its first half and 28 after.
TEST(SignalValue, ShapesOverOnePeriod) {
  // 1 Hz, so the time is the phase; amp 100 around 128.
  const auto at = [](Wave wave) { return SignalSpec{wave, 1.0, 100.0, 128.0, 0.0, 0.0}; };
  // At 10 Hz, 0.07 s is phase 0.7, in the square's low half, giving 28. Frequency 0 keeps phase 0
  // at any time. 127.5 rounds to 128 and 0.4 to 0. 250 + 100 is held at 255 and 5 - 100 at 0.
  // 1e300 Hz times 1e10 s overflows a double, and the expected value is the offset, 128.
  const std::vector<ValueCase> cases = {
      {"sine start", at(Wave::Sine), 0.0, 128},
      {"sine quarter", at(Wave::Sine), 0.25, 228},
      {"sine half", at(Wave::Sine), 0.5, 128},
      {"sine three quarters", at(Wave::Sine), 0.75, 28},
      {"sine next period", at(Wave::Sine), 7.25, 228},
      {"square start", at(Wave::Square), 0.0, 228},
      {"square before half", at(Wave::Square), 0.49, 228},
      {"square half", at(Wave::Square), 0.5, 28},
      {"square end", at(Wave::Square), 0.99, 28},
      {"triangle start", at(Wave::Triangle), 0.0, 128},
      {"triangle eighth", at(Wave::Triangle), 0.125, 178},
      {"triangle quarter", at(Wave::Triangle), 0.25, 228},
      {"triangle half", at(Wave::Triangle), 0.5, 128},
      {"triangle three quarters", at(Wave::Triangle), 0.75, 28},
      {"saw start", at(Wave::Saw), 0.0, 28},
      {"saw half", at(Wave::Saw), 0.5, 128},
      {"saw three quarters", at(Wave::Saw), 0.75, 178},
      {"dc ignores amp", SignalSpec{Wave::Dc, 1.0, 100.0, 170.0, 0.0, 0.0}, 0.3, 170},
      {"frequency scales time", SignalSpec{Wave::Square, 10.0, 100.0, 128.0, 0.0, 0.0}, 0.07, 28},
      {"zero frequency stays at the start",
       SignalSpec{Wave::Square, 0.0, 100.0, 128.0, 0.0, 0.0}, 123.0, 228},
      {"rounds half away", SignalSpec{Wave::Dc, 1.0, 0.0, 127.5, 0.0, 0.0}, 0.0, 128},
      {"rounds down", SignalSpec{Wave::Dc, 1.0, 0.0, 0.4, 0.0, 0.0}, 0.0, 0},
      {"held at 255", SignalSpec{Wave::Square, 1.0, 100.0, 250.0, 0.0, 0.0}, 0.1, 255},
      {"held at 0", SignalSpec{Wave::Square, 1.0, 100.0, 5.0, 0.0, 0.0}, 0.6, 0},
      {"far out of range", SignalSpec{Wave::Dc, 1.0, 0.0, -1e300, 0.0, 0.0}, 0.0, 0},
      {"phase beyond reach", SignalSpec{Wave::Sine, 1e300, 100.0, 128.0, 0.0, 0.0}, 1e10, 128},
  };
  for (const ValueCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Value(c.spec, c.seconds), c.expected);
  }
}

struct NoiseCase {
  const char* what;
  SignalSpec spec;
  int low, high;  // the values must stay within, and come near both ends
};

// Worked example: noise 10 on a DC of 60 must span 50 to 70, and the DC ignores amp 100. Near 0
// and 255 the span is cut at the limit.
TEST(SignalValue, NoiseStaysWithinItsAmplitude) {
  const std::vector<NoiseCase> cases = {
      {"noise wave", SignalSpec{Wave::Noise, 5.0, 20.0, 100.0, 0.0, 0.0}, 80, 120},
      {"noise added to dc", SignalSpec{Wave::Dc, 5.0, 100.0, 60.0, 10.0, 0.0}, 50, 70},
      {"noise held at 0", SignalSpec{Wave::Dc, 5.0, 0.0, 0.0, 10.0, 0.0}, 0, 10},
      {"noise held at 255", SignalSpec{Wave::Noise, 5.0, 10.0, 255.0, 0.0, 0.0}, 245, 255},
  };
  for (const NoiseCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::mt19937 random(7);
    int lowest = 255;
    int highest = 0;
    // 5000 draws 0.1 ms apart with seed 7 must stay inside [low, high] and come within 2 of each
    // end.
    for (int i = 0; i < 5000; ++i) {
      const int v = SignalValue(c.spec, i * 1e-4, random);
      lowest = std::min(lowest, v);
      highest = std::max(highest, v);
    }
    EXPECT_GE(lowest, c.low);
    EXPECT_LE(highest, c.high);
    EXPECT_LE(lowest, c.low + 2);
    EXPECT_GE(highest, c.high - 2);
  }
}

}  // namespace
