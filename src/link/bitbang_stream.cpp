#include "bitbang_stream.h"

#include <algorithm>

#include "diagnostics.h"
#include "failure_report.h"

namespace valomer::link {

namespace {

// Puts the chip back to the UART on every way out of the record.
class BackToUart {
 public:
  explicit BackToUart(BitBangTransport& transport) : transport_(transport) {}
  ~BackToUart() { transport_.Finish(); }
  BackToUart(const BackToUart&) = delete;
  BackToUart& operator=(const BackToUart&) = delete;

 private:
  BitBangTransport& transport_;
};

// A record that has not come back by this many times its length (and a second) never will.
constexpr double kGiveUpFactor = 4.0;
constexpr double kGiveUpExtraMs = 1000.0;

}  // namespace

namespace {

StreamedRecord Stream(BitBangTransport& transport, const ModemPins& pins, int samples, const std::atomic<bool>* stop);

}  // namespace

StreamedRecord StreamBitBangRecord(BitBangTransport& transport, const ModemPins& pins, int samples,
                                   const std::atomic<bool>* stop) {
  StreamedRecord result = Stream(transport, pins, samples, stop);
  if (!result.failure.empty()) base::Diagnose("record on the FTDI adapter failed: " + Printable(result.failure));
  return result;
}

namespace {

StreamedRecord Stream(BitBangTransport& transport, const ModemPins& pins, int samples, const std::atomic<bool>* stop) {
  StreamedRecord result;
  const BitBangTiming timing = PlanBitBangTiming();
  const BitBangRecord record(pins, timing, samples);
  const std::vector<std::uint8_t> stream = record.Stream();
  const double lengthMs = 1000.0 * static_cast<double>(stream.size()) / static_cast<double>(timing.StepsPerSecond());

  std::string why;
  if (!transport.Start(OutputMask(pins), BaudDivisorFor(timing), kBitBangLatencyMs, why)) {
    transport.Finish();
    result.failure = why;
    return result;
  }
  const BackToUart back(transport);
  std::vector<std::uint8_t> readings;
  readings.reserve(stream.size());
  std::size_t sent = 0;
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
    if (!transport.Read(readings, why)) {
      result.failure = why;
      return result;
    }
    if (transport.NowMs() - startMs > kGiveUpFactor * lengthMs + kGiveUpExtraMs) {
      result.failure = "the adapter sent back " + std::to_string(readings.size()) + " of " +
                       std::to_string(stream.size()) + " bytes and then nothing more";
      return result;
    }
  }
  result.overrunMs = std::max(0.0, transport.NowMs() - startMs - lengthMs);
  result.mayHaveStalled = result.overrunMs > kBitBangArrivalAllowanceMs;
  readings.resize(stream.size());  // a packet may have brought more than the stream's readings
  result.values = *record.Decode(readings);
  return result;
}

}  // namespace

}  // namespace valomer::link
