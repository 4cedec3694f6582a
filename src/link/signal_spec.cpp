/*
 * Turns a "sim" or "sim:key=value,..." text into a SignalSpec and gives the spec's 0..255 value at
 * a moment in time. ParseSignalSpec splits the fields at commas, and ParseField sends each one by
 * its key to ParseWave or ParseNumber. The first error ends the parse. SignalValue takes the
 * period's phase, shapes it by the wave, scales it and adds noise, then rounds and clamps the
 * result. The caller's generator feeds both the noise wave and the noise term, so each call moves
 * it on.
 */
#include "signal_spec.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <numbers>
#include <utility>

namespace valomer::link {

namespace {

constexpr std::string_view kPrefix = "sim";

constexpr std::array<std::pair<std::string_view, Wave>, 6> kWaves{{
    {"sine", Wave::Sine},
    {"square", Wave::Square},
    {"triangle", Wave::Triangle},
    {"saw", Wave::Saw},
    {"dc", Wave::Dc},
    {"noise", Wave::Noise},
}};

// Built piece by piece: GCC 12 reports a false -Wrestrict for "'" + std::string(...) at -O2.
std::string Quoted(std::string_view text) {
  std::string quoted;
  quoted.reserve(text.size() + 2);
  quoted += '\'';
  quoted += text;
  quoted += '\'';
  return quoted;
}

// Returns an error text, empty when `text` is a whole finite number (and not negative when
// `nonNegative`).
std::string ParseNumber(std::string_view key, std::string_view text, bool nonNegative,
                        double& out) {
  double value = 0.0;
  const char* end = text.data() + text.size();
  const auto [stop, code] = std::from_chars(text.data(), end, value);
  // from_chars leaves trailing text unread, which stop != end refuses, so "5x" fails. It also
  // reads "inf" and "nan", which isfinite refuses.
  if (text.empty() || code != std::errc() || stop != end || !std::isfinite(value)) {
    return "field " + Quoted(key) + ": " + Quoted(text) + " is not a number";
  }
  if (nonNegative && value < 0.0) {
    return "field " + Quoted(key) + ": " + Quoted(text) + " must not be negative";
  }
  out = value;
  return {};
}

std::string ParseWave(std::string_view text, Wave& out) {
  for (const auto& [name, wave] : kWaves) {
    if (text == name) {
      out = wave;
      return {};
    }
  }
  return "field 'wave': unknown wave " + Quoted(text) +
         " (sine, square, triangle, saw, dc, noise)";
}

std::string ParseField(std::string_view field, SignalSpec& spec) {
  const std::size_t equals = field.find('=');
  if (equals == std::string_view::npos) {
    return "field " + Quoted(field) + " has no value (key=value)";
  }
  // Only the first '=' splits the field, so "freq=1=2" gives the value "1=2", and ParseNumber
  // refuses it.
  const std::string_view key = field.substr(0, equals);
  const std::string_view value = field.substr(equals + 1);
  if (key == "wave") return ParseWave(value, spec.wave);
  if (key == "freq") return ParseNumber(key, value, true, spec.freqHz);
  if (key == "amp") return ParseNumber(key, value, true, spec.amp);
  if (key == "offset") return ParseNumber(key, value, false, spec.offset);
  if (key == "noise") return ParseNumber(key, value, true, spec.noise);
  if (key == "latency_us") {
    std::string error = ParseNumber(key, value, true, spec.latencyUs);
    // The limit is checked only once the value has parsed as a non-negative number.
    if (error.empty() && spec.latencyUs > kMaxLatencyUs) {
      error = "field 'latency_us': " + Quoted(value) + " is above " + std::to_string(kMaxLatencyUs) +
              " (100 ms a line call)";
    }
    return error;
  }
  return "unknown field " + Quoted(key);
}

// Position in the current period, 0 <= p < 1. A frequency of 0 stays at the period's start.
double Phase(double freqHz, double seconds) {
  const double cycles = freqHz * seconds;
  // For example, 2 Hz at 1.3 s gives 2.6 cycles and a phase of 0.6. A rounding that lands on 1.0,
  // or a product that is not finite, falls back to 0.
  const double phase = cycles - std::floor(cycles);
  return std::isfinite(phase) && phase < 1.0 ? phase : 0.0;
}

double Shape(Wave wave, double p, std::mt19937& random) {
  switch (wave) {
    case Wave::Sine:
      return std::sin(2.0 * std::numbers::pi * p);
    case Wave::Square:
      return p < 0.5 ? 1.0 : -1.0;
    case Wave::Triangle:
      // The triangle rises from 0 to 1 over the first quarter, falls to -1 at 0.75, then climbs
      // back to 0. At p = 0.5 it gives 0.
      return p < 0.25 ? 4.0 * p : p < 0.75 ? 2.0 - 4.0 * p : 4.0 * p - 4.0;
    case Wave::Saw:
      return 2.0 * p - 1.0;
    case Wave::Dc:
      return 0.0;
    case Wave::Noise:
      return std::uniform_real_distribution<double>(-1.0, 1.0)(random);
  }
  return 0.0;
}

}  // namespace

SignalSpecParse ParseSignalSpec(std::string_view text) {
  SignalSpecParse result;
  // "sim" alone passes. "simx" fails because the character after the prefix is not ':'.
  if (text.substr(0, kPrefix.size()) != kPrefix ||
      (text.size() > kPrefix.size() && text[kPrefix.size()] != ':')) {
    result.error = Quoted(text) + " is not sim or sim:key=value,...";
    return result;
  }
  // std::min keeps the start in range for plain "sim", where kPrefix.size() + 1 is past the end.
  std::string_view fields = text.substr(std::min(text.size(), kPrefix.size() + 1));
  // A field named twice keeps its last value. A trailing comma ends the loop without an error,
  // while an empty field between two commas fails as having no value.
  while (!fields.empty() && result.Ok()) {
    const std::size_t comma = fields.find(',');
    result.error = ParseField(fields.substr(0, comma), result.spec);
    fields = comma == std::string_view::npos ? std::string_view() : fields.substr(comma + 1);
  }
  return result;
}

std::uint8_t SignalValue(const SignalSpec& spec, double seconds, std::mt19937& random) {
  const double shape = Shape(spec.wave, Phase(spec.freqHz, seconds), random);
  // With offset 128 and amp 100, a sine at p = 0.25 gives 228.
  double value = spec.offset + spec.amp * shape;
  if (spec.noise > 0.0) {
    value += spec.noise * std::uniform_real_distribution<double>(-1.0, 1.0)(random);
  }
  value = std::round(value);
  // Written so that a value that is no number at all also ends at 0.
  if (!(value >= 0.0)) return 0;
  // With offset 200 and amp 100, the peak of 300 ends at 255.
  if (value > 255.0) return 255;
  return static_cast<std::uint8_t>(value);
}

}  // namespace valomer::link
