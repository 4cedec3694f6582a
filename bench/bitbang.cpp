// The figures of a record streamed to an FTDI chip in synchronous bit-bang mode, at each time
// base: the chip's steps per 0.2 ms slot and their length, the bytes of the whole record's
// stream, the bus load, and the processor time the host spends building the stream and
// decoding the readings (the model's pins stand in for the chip, not timed).

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <vector>

#include "bitbang_record.h"
#include "time_bases.h"

namespace {

using valomer::link::BitBangRecord;

double CpuMs(std::clock_t from, std::clock_t to) {
  return 1000.0 * static_cast<double>(to - from) / CLOCKS_PER_SEC;
}

}  // namespace

int main() {
  const valomer::link::BitBangTiming timing = valomer::link::PlanBitBangTiming();
  const valomer::link::ModemPins pins = valomer::link::PinsOf(valomer::link::FtdiChip::Ft232r);
  std::printf(
      "bitbang steps_per_slot=%d step_us=%.3f start_hold_steps=%d conversion_steps=%d steps_per_s=%lld "
      "bus_bytes_per_s=%.0f bus_share=%.3f\n",
      timing.stepsPerSlot, timing.StepUs(), timing.startHoldSteps, timing.ConversionSteps(),
      static_cast<long long>(timing.StepsPerSecond()), valomer::link::BusBytesPerSecond(timing),
      valomer::link::BusBytesPerSecond(timing) / valomer::link::kFullSpeedBulkBytesPerSecond);
  constexpr int kRounds = 20;
  for (const valomer::scope::TimeBase& base : valomer::scope::kTimeBases) {
    const BitBangRecord record(pins, timing, base.recordLength);
    std::size_t bytes = 0;
    const std::clock_t buildFrom = std::clock();
    for (int round = 0; round < kRounds; ++round) bytes += record.Stream().size();
    const std::clock_t buildTo = std::clock();
    // Readings of a module that answers 1 at every bit: every DSR pin low.
    const std::vector<std::uint8_t> readings(record.Size(), 0x00);
    long long sum = 0;
    for (int round = 0; round < kRounds; ++round) sum += (*record.Decode(readings))[0];
    const std::clock_t decodeTo = std::clock();
    std::printf(
        "bitbang timebase_ms=%d samples=%d stream_bytes=%zu record_ms=%.1f build_cpu_ms=%.3f "
        "decode_cpu_ms=%.3f check=%lld\n",
        base.MsPerDivision(), base.recordLength, bytes / kRounds,
        1000.0 * static_cast<double>(record.Size()) / static_cast<double>(timing.StepsPerSecond()),
        CpuMs(buildFrom, buildTo) / kRounds, CpuMs(buildTo, decodeTo) / kRounds, sum);
  }
  return 0;
}
