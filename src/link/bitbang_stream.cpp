#include "bitbang_stream.h"

#include <algorithm>
#include <charconv>
#include <system_error>

#include "diagnostics.h"
#include "failure_report.h"

namespace valomer::link {

namespace {

// Puts the chip back to the UART on every way out of the stream.
class BackToUart {
 public:
  explicit BackToUart(BitBangTransport& transport) : transport_(transport) {}
  ~BackToUart() { transport_.Finish(); }
  BackToUart(const BackToUart&) = delete;
  BackToUart& operator=(const BackToUart&) = delete;

 private:
  BitBangTransport& transport_;
};

// A stream that has not come back by this many times its length (and a second) never will.
constexpr double kGiveUpFactor = 4.0;
constexpr double kGiveUpExtraMs = 1000.0;

// What came of streaming bytes through the chip.
struct Streamed {
  std::vector<std::uint8_t> readings;  // one a byte, when whole
  bool stopped = false;
  double lengthMs = 0.0;   // the stream's length by the chip's clock
  double hostMs = 0.0;     // from the first write to the last reading, by the host's clock
  double overrunMs = 0.0;  // the most a transfer, or the end, came later than the chip's clock allows
  std::string failure;
};

Streamed StreamBytes(BitBangTransport& transport, const ModemPins& pins, const BitBangTiming& timing,
                     const std::vector<std::uint8_t>& stream, const std::atomic<bool>* stop) {
  Streamed result;
  const double stepsPerMs = static_cast<double>(timing.StepsPerSecond()) / 1000.0;
  result.lengthMs = static_cast<double>(stream.size()) / stepsPerMs;

  std::string why;
  if (!transport.Start(OutputMask(pins), BaudDivisorFor(timing), kBitBangLatencyMs, why)) {
    transport.Finish();
    result.failure = why;
    return result;
  }
  const BackToUart back(transport);
  std::vector<std::uint8_t>& readings = result.readings;
  readings.reserve(stream.size());
  std::size_t sent = 0;
  // How much later than the chip's clock allows a transfer brought its readings, the worst of
  // the stream: reading n is taken n steps after the chip's first step at the earliest, and a
  // chip whose clock never stopped sends it on within a packet's fill or the latency timer. A
  // stop of the clock delays every reading after it by as long, so the arrivals show it from
  // that transfer on, whatever the host did after.
  double worstArrivalLateMs = 0.0;
  const double startMs = transport.NowMs();
  while (readings.size() < stream.size()) {
    if (stop != nullptr && stop->load(std::memory_order_relaxed)) {
      result.stopped = true;
      return result;
    }
    if (sent < stream.size()) {
      const long went = transport.Write(std::span(stream).subspan(sent), why);
      if (went < 0) {
        result.failure = why;
        return result;
      }
      sent += static_cast<std::size_t>(went);
    }
    const std::size_t before = readings.size();
    if (!transport.Read(readings, why)) {
      result.failure = why;
      return result;
    }
    const double sinceStartMs = transport.NowMs() - startMs;
    if (readings.size() > before) {
      const double due = static_cast<double>(std::min(readings.size(), stream.size())) / stepsPerMs;
      worstArrivalLateMs = std::max(worstArrivalLateMs, sinceStartMs - due);
    }
    if (sinceStartMs > kGiveUpFactor * result.lengthMs + kGiveUpExtraMs) {
      result.failure = "the adapter sent back " + std::to_string(readings.size()) + " of " +
                       std::to_string(stream.size()) + " bytes and then nothing more";
      return result;
    }
  }
  result.hostMs = transport.NowMs() - startMs;
  result.overrunMs = std::max({0.0, result.hostMs - result.lengthMs, worstArrivalLateMs});
  readings.resize(stream.size());  // a packet may have brought more than the stream's readings
  return result;
}

StreamedRecord Stream(BitBangTransport& transport, const ModemPins& pins, int samples,
                      const std::atomic<bool>* stop) {
  StreamedRecord result;
  const BitBangTiming timing = PlanBitBangTiming();
  const BitBangRecord record(pins, timing, samples);
  Streamed streamed = StreamBytes(transport, pins, timing, record.Stream(), stop);
  result.stopped = streamed.stopped;
  result.failure = std::move(streamed.failure);
  if (streamed.stopped || !result.failure.empty()) return result;
  result.overrunMs = streamed.overrunMs;
  result.mayHaveStalled = result.overrunMs > kBitBangArrivalAllowanceMs;
  result.values = *record.Decode(streamed.readings);
  return result;
}

// The loop-back pattern's DTR levels: a 16-bit maximal-length shift register, so that every
// run of ones and zeros up to 16 steps long comes, and a reading that slipped a step or came
// twice disagrees with its neighbours at once.
std::vector<std::uint8_t> LoopbackPattern(const ModemPins& pins, std::size_t size) {
  std::vector<std::uint8_t> bytes(size, RestByte(pins));
  std::uint16_t shift = 0xACE1;
  // The first and last bytes leave DTR at rest: the pattern starts and ends with the lines
  // as a UART's.
  for (std::size_t k = 1; k + 1 < size; ++k) {
    const auto feedback = static_cast<std::uint16_t>((shift ^ (shift >> 2) ^ (shift >> 3) ^ (shift >> 5)) & 1u);
    shift = static_cast<std::uint16_t>((shift >> 1) | (feedback << 15));
    if ((shift & 1u) != 0) bytes[k] = static_cast<std::uint8_t>(bytes[k] & ~(1u << pins.dtr));
  }
  return bytes;
}

// A figure of the English line, with a point under every locale.
std::string Fixed1(double value) {
  char text[32];
  const auto written = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 1);
  return written.ec == std::errc() ? std::string(text, written.ptr) : std::string("?");
}

}  // namespace

StreamedRecord StreamBitBangRecord(BitBangTransport& transport, const ModemPins& pins, int samples,
                                   const std::atomic<bool>* stop) {
  StreamedRecord result = Stream(transport, pins, samples, stop);
  if (!result.failure.empty()) base::Diagnose("record on the FTDI adapter failed: " + Printable(result.failure));
  return result;
}

LoopbackCheck CheckBitBangLoopback(BitBangTransport& transport, const ModemPins& pins, std::size_t bytes,
                                   const std::atomic<bool>* stop) {
  LoopbackCheck check;
  const BitBangTiming timing = PlanBitBangTiming();
  const std::vector<std::uint8_t> stream = LoopbackPattern(pins, std::max<std::size_t>(bytes, 2));
  Streamed streamed = StreamBytes(transport, pins, timing, stream, stop);
  check.stopped = streamed.stopped;
  check.failure = std::move(streamed.failure);
  check.bytes = stream.size();
  check.stepsPerSecond = timing.StepsPerSecond();
  check.chipMs = streamed.lengthMs;
  if (check.stopped || !check.failure.empty()) return check;
  check.hostMs = streamed.hostMs;
  check.overrunMs = streamed.overrunMs;
  check.mayHaveStalled = check.overrunMs > kBitBangArrivalAllowanceMs;
  // Reading k + 1 shows the pins as byte k left them: DSR, through the jumper, as DTR was.
  const auto dtr = static_cast<std::uint8_t>(1u << pins.dtr);
  const auto dsr = static_cast<std::uint8_t>(1u << pins.dsr);
  for (std::size_t k = 0; k + 1 < stream.size(); ++k) {
    const bool sent = (stream[k] & dtr) != 0;
    const bool read = (streamed.readings[k + 1] & dsr) != 0;
    if (sent == read) continue;
    if (check.wrong == 0) check.firstWrong = k + 1;
    ++check.wrong;
  }
  return check;
}

std::string LoopbackCheckLine(const LoopbackCheck& check) {
  if (!check.failure.empty()) return "the adapter failed the check: " + Printable(check.failure);
  if (check.stopped) return "the check was stopped";
  std::string line = std::to_string(check.bytes) + " bytes at " + std::to_string(check.stepsPerSecond) +
                     " a second: " + std::to_string(check.wrong) + " read back wrong";
  if (check.wrong > 0) line += " (the first at byte " + std::to_string(check.firstWrong) + ")";
  line += "; " + Fixed1(check.chipMs) + " ms by the chip's clock, " + Fixed1(check.hostMs) +
          " ms by the host's, transfers at most " + Fixed1(check.overrunMs) + " ms late";
  if (check.wrong > 0) {
    line += ": FAILED, the bytes read back are not the ones sent (is DTR jumpered to DSR?)";
  } else if (check.mayHaveStalled) {
    line += ": FAILED, the chip's clock may have stopped (more than " + Fixed1(kBitBangArrivalAllowanceMs) +
            " ms late)";
  } else {
    line += ": passed";
  }
  return line;
}

}  // namespace valomer::link
