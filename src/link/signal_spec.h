#pragma once
// The signal that the simulated converter module measures, written as
//   sim
//   sim:wave=W,freq=F,amp=A,offset=O,noise=N,latency_us=L
// Every field is optional. W is one of sine, square, triangle, saw, dc, noise.

#include <cstdint>
#include <random>
#include <string>
#include <string_view>

namespace valomer::link {

enum class Wave { Sine, Square, Triangle, Saw, Dc, Noise };

struct SignalSpec {
  Wave wave = Wave::Sine;
  double freqHz = 5.0;
  double amp = 100.0;     // converter counts, peak
  double offset = 128.0;  // converter counts
  double noise = 0.0;     // converter counts, peak of the added uniform noise
  double latencyUs = 0.0; // how long every line call of the port takes (a slow port)
};

struct SignalSpecParse {
  SignalSpec spec;
  std::string error;  // empty when the text was good; otherwise names the bad field
  bool Ok() const { return error.empty(); }
};

// The slowest line call the simulation takes: 100 ms, a port far slower than any real one. Above
// it a single call would hold the capture (and a stop request waiting for it) for minutes.
inline constexpr int kMaxLatencyUs = 100'000;

SignalSpecParse ParseSignalSpec(std::string_view text);

// The converter's reading at `seconds` on the signal's own time axis: offset + amp * shape,
// plus the noise, rounded and held to 0..255. Shapes over one period, phase p in [0, 1):
// sine sin(2 pi p); square +1 for p < 1/2, else -1; triangle 0 rising to +1 at 1/4, down to
// -1 at 3/4, back to 0; saw -1 rising to +1; dc 0 (amp ignored); noise uniform in -1..1.
std::uint8_t SignalValue(const SignalSpec& spec, double seconds, std::mt19937& random);

}  // namespace valomer::link
