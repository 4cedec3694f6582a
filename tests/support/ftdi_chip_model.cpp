/*
 * Models an FTDI chip's control requests, pin reads and bulk transfers on a simulated nanosecond
 * clock, driving a BitBangPins for the pins and module. Each entry point refuses when the chip is
 * absent, then calls RunUntil, which runs every step that is due: it takes one byte from the host
 * queue, steps the pins and queues the reading for the host. The clock stops when the mode is not
 * synchronous bit-bang, the host queue is empty or the host-bound queue is full. It restarts at
 * the moment a later call makes stepping possible. The baud divisor sets the step length at
 * sixteen steps per baud, and BulkIn hands out readings in packets behind two status bytes.
 */
#include "ftdi_chip_model.h"

#include <algorithm>
#include <cmath>

namespace valomer::testing {

namespace {

constexpr std::int64_t kNsPerMs = 1'000'000;
// The line status byte of an idle UART: transmitter holding register and transmitter empty.
constexpr std::uint8_t kLineStatusIdle = 0x60;
// The modem status byte's low four bits, which the chips always send as 0001.
constexpr std::uint8_t kModemStatusLow = 0x01;

}  // namespace

// Whole 0 with no eighths gives the base rate. Whole 1 with no eighths gives 2 MHz, but only on
// the 3 MHz base. Any other divisor below 2 leaves baud at 0 and yields nothing.
std::optional<double> BitBangStepsPerSecond(std::uint32_t encodedDivisor, bool highSpeedClock) {
  // The eighths that the three fraction bits stand for (FTDI's AN232B-05, the R series).
  static constexpr int kEighths[8] = {0, 4, 2, 1, 3, 5, 6, 7};
  const std::uint32_t whole = encodedDivisor & 0x3FFF;
  const int eighths = kEighths[(encodedDivisor >> 14) & 7];
  // Bit 17 selects the 12 MHz base only on chips with the high-speed clock; elsewhere it is
  // ignored.
  const bool twelveMhz = highSpeedClock && (encodedDivisor & 0x20000) != 0;
  const double baseHz = twelveMhz ? 12e6 : 3e6;
  double baud = 0.0;
  if (whole == 0 && eighths == 0) {
    baud = baseHz;
  } else if (whole == 1 && eighths == 0) {
    baud = twelveMhz ? 0.0 : 2e6;
  } else if (whole >= 2) {
    baud = baseHz / (static_cast<double>(whole) + eighths / 8.0);
  }
  if (baud <= 0.0) return std::nullopt;
  return 16.0 * baud;
}

// Any enum value not listed falls through to the same sizes as the R chip.
FtdiChipModel::Build FtdiChipModel::BuildOf(link::FtdiChip chip) {
  switch (chip) {
    case link::FtdiChip::Ft232r:
      return {.fromHost = 128, .toHost = 256, .highSpeedClock = false, .portInIndex = false};
    case link::FtdiChip::Ft232h:
      return {.fromHost = 1024, .toHost = 1024, .highSpeedClock = true, .portInIndex = true};
    case link::FtdiChip::Ft2232h:
      return {.fromHost = 4096, .toHost = 4096, .highSpeedClock = true, .portInIndex = true};
    case link::FtdiChip::Ft4232h:
      return {.fromHost = 2048, .toHost = 2048, .highSpeedClock = true, .portInIndex = true};
    case link::FtdiChip::Ft231x:
      return {.fromHost = 512, .toHost = 512, .highSpeedClock = false, .portInIndex = false};
  }
  return {.fromHost = 128, .toHost = 256, .highSpeedClock = false, .portInIndex = false};
}

FtdiChipModel::FtdiChipModel(link::FtdiChip chip, link::SimulatedModule& module)
    : FtdiChipModel(BuildOf(chip), module) {}

FtdiChipModel::FtdiChipModel(const Build& build, link::SimulatedModule& module)
    : build_(build), pins_(link::PinsOf(link::FtdiChip::Ft232r), module) {
  pins_.SetMask(0);
  // 0x4138 gives whole 312 and fraction bits 1, which map to 4 eighths: 3e6 / 312.5 = 9600 baud,
  // 153600 steps/s, and a step of 6510 ns.
  stepNs_ = static_cast<std::int64_t>(std::llround(1e9 / *BitBangStepsPerSecond(0x4138, false)));
}

bool FtdiChipModel::CanStep() const {
  return mode_ == kSyncBitBang && stepNs_ > 0 && !fromHost_.empty() && toHost_.size() < build_.toHost;
}

void FtdiChipModel::RunUntil(std::int64_t nowNs) {
  // The clock never runs back, so a call with an earlier time acts at now_.
  if (nowNs < now_) nowNs = now_;
  // A stopped clock starts again at the first moment it can: the call that brought the byte
  // or made the room, which is `now_` here.
  if (stopped_ && CanStep()) {
    stopped_ = false;
    // Steps missed while stopped are not replayed at past instants.
    nextStep_ = std::max(nextStep_, now_);
  }
  while (!stopped_ && nextStep_ <= nowNs) {
    if (!CanStep()) {
      stopped_ = true;
      break;
    }
    stepTimes_.push_back(nextStep_);
    // The hook sees each step's instant before the pins change, so a test can move the module's
    // clock first.
    if (beforeStep) beforeStep(nextStep_);
    toHost_.push_back(pins_.Step(fromHost_.front()));
    fromHost_.pop_front();
    nextStep_ += stepNs_;
  }
  now_ = nowNs;
}

bool FtdiChipModel::Control(std::int64_t nowNs, std::uint8_t request, std::uint16_t value, std::uint16_t index) {
  if (!present_) return false;
  RunUntil(nowNs);
  switch (request) {
    case kReset:
      // Value 1 purges only the host queue and 2 only the readings. Values above 2 touch nothing
      // and report failure.
      if (value == 0 || value == 1) fromHost_.clear();
      if (value == 0 || value == 2) toHost_.clear();
      if (value == 0) {
        mode_ = 0;
        pins_.SetMask(0);
      }
      return value <= 2;
    case kBaudRate: {
      // On port-indexed chips the port sits in the index's low byte, so only its high byte carries
      // divisor bits.
      const std::uint32_t high = build_.portInIndex ? static_cast<std::uint32_t>(index >> 8) : index;
      const std::uint32_t encoded = value | (high << 16);
      const std::optional<double> steps = BitBangStepsPerSecond(encoded, build_.highSpeedClock);
      if (!steps) return false;
      stepNs_ = static_cast<std::int64_t>(std::llround(1e9 / *steps));
      return true;
    }
    case kLatencyTimer:
      // A latency of 0 is refused and the old one kept.
      if ((value & 0xFF) == 0) return false;
      latencyMs_ = value & 0xFF;
      return true;
    case kBitMode: {
      const auto mode = static_cast<std::uint8_t>(value >> 8);
      const bool bitBang = mode == kSyncBitBang || mode == kAsyncBitBang;
      // UART mode is always accepted; bit-bang modes only where the build allows them; any other
      // mode is refused.
      if (mode != 0 && !(bitBang && build_.syncBitBang)) return false;
      mode_ = mode;
      mask_ = static_cast<std::uint8_t>(value & 0xFF);
      // Back in UART mode the UART drives the lines, idle: here, every pin high (at rest).
      pins_.SetMask(mode_ == 0 ? 0 : mask_);
      if (mode_ == kSyncBitBang) stepTimes_.clear();
      // Stopping makes the next RunUntil restart from that call's time rather than a stale
      // nextStep_.
      stopped_ = true;
      return true;
    }
    case kModemControl:
    case kFlowControl:
    case kData:
      return true;
    default:
      return false;
  }
}

std::optional<std::uint8_t> FtdiChipModel::ReadPins(std::int64_t nowNs) {
  if (!present_) return std::nullopt;
  RunUntil(nowNs);
  return pins_.Reading();
}

std::optional<std::size_t> FtdiChipModel::BulkOut(std::int64_t nowNs, std::span<const std::uint8_t> data) {
  if (!present_) return std::nullopt;
  RunUntil(nowNs);
  // Asynchronous bit-bang applies the whole buffer at once, with no limit and no readings queued.
  if (mode_ == kAsyncBitBang) {
    for (const std::uint8_t byte : data) pins_.Step(byte);
    return data.size();
  }
  // With a full queue, taken is 0 and the host must send again later.
  const std::size_t room = build_.fromHost - fromHost_.size();
  const std::size_t taken = std::min(room, data.size());
  fromHost_.insert(fromHost_.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(taken));
  // The second run starts a clock that had stopped for want of bytes.
  RunUntil(nowNs);
  return taken;
}

std::optional<std::vector<std::uint8_t>> FtdiChipModel::BulkIn(std::int64_t nowNs) {
  if (!present_) return std::nullopt;
  RunUntil(nowNs);
  constexpr std::size_t kReadings = kPacket - kStatusBytes;
  const bool full = toHost_.size() >= kReadings;
  // With an empty queue a timeout still sends a packet of only the two status bytes.
  const bool timedOut = nowNs - lastPacket_ >= static_cast<std::int64_t>(latencyMs_) * kNsPerMs;
  if (!full && !timedOut) return std::vector<std::uint8_t>{};
  const std::size_t count = std::min(kReadings, toHost_.size());
  std::vector<std::uint8_t> packet{ModemStatus(), kLineStatusIdle};
  packet.insert(packet.end(), toHost_.begin(), toHost_.begin() + static_cast<std::ptrdiff_t>(count));
  toHost_.erase(toHost_.begin(), toHost_.begin() + static_cast<std::ptrdiff_t>(count));
  lastPacket_ = nowNs;
  // Draining the readings may free room for a clock that stopped on a full queue.
  RunUntil(nowNs);
  return packet;
}

std::uint8_t FtdiChipModel::ModemStatus() const {
  // In bit-bang mode the modem inputs are pins like any other; the status byte is the UART's,
  // which no longer watches them. Only its fixed low bits are set.
  return kModemStatusLow;
}

}  // namespace valomer::testing
