#pragma once
// A whole record as the byte stream of an FTDI chip in synchronous bit-bang mode, worked out
// before the record starts, and the samples read back out of the bytes the chip returns. Pure
// arithmetic on bytes: no USB, no clock, no port. The port kind that streams it to a chip, and
// the tests' model of the chip, stand on it.
//
// In synchronous bit-bang mode the chip takes one byte from the host at each step of its own
// clock and drives its output pins from it, and at the same step it reads all eight pins,
// before it puts the new byte out, and sends that reading back. Reading k thus shows the pins
// as byte k - 1 left them: the stream's one-byte lag. So a line state that the module answers
// is read at the step that ends it, when the module has had the whole state to settle.
//
// The record's line sequence is the one the capture run makes today through Module1, call for
// call: the supply (TXD held in break) on, the thrown-away conversion, one conversion per
// sample, the supply off. Each conversion is AD's: RTS on for the start pulse, RTS off, then
// eight times the DSR bit read and a DTR pulse. What the chip adds is the time: every line state
// lasts whole steps of its clock, and each conversion is padded with the lines at rest to the
// end of its 0.2 ms slot, so that every conversion starts exactly 0.2 ms after the one before by
// the chip's clock, however late the host is (as long as the chip's buffers neither run dry
// nor full: then the chip stops its clock, which keeps the data right but moves the instants).
//
// Levels: the chip's pins are the logic side of the adapter's RS-232 transceiver, which inverts.
// A modem line asserted on the cable (RTS, DTR, DSR on; TXD in break, the spacing level) is
// its pin low; a line at rest is its pin high.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace valomer::link {

// The adapter chips whose modem pins work in synchronous bit-bang mode.
enum class FtdiChip { Ft232r, Ft232h, Ft2232h, Ft4232h, Ft231x };

// Which bit of the bit-bang byte is which line's pin.
struct ModemPins {
  int txd;
  int rts;
  int dtr;
  int dsr;
};

// The chip's pin map in bit-bang mode, from its datasheet: on every chip listed the UART's
// pins take the byte's bits in the same order, D0 TXD, D1 RXD, D2 RTS#, D3 CTS#, D4 DTR#,
// D5 DSR#, D6 DCD#, D7 RI# (FT232R: the D0..D7 column of its pin table; FT232H: ADBUS0..7 in
// UART mode; FT2232H and FT4232H: each channel's xDBUS0..7; FT231X: the bit-bang pins of its
// application note on the X series' bit-bang modes).
ModemPins PinsOf(FtdiChip chip);

// Whether the chip's bit-bang clock steps evenly. FTDI documents uneven bit-bang clocking on
// the R series: the data stay right (the module is clocked by the DTR edges of the same
// stream) but the sample instants may wander by parts of a step. The H series and the FT231X
// are reported free of it.
bool KeepsExactTime(FtdiChip chip);

// The bit-bang direction mask: 1 for the three outputs (TXD, RTS, DTR), 0 for the inputs.
std::uint8_t OutputMask(const ModemPins& pins);

// The byte with every output at rest: TXD idle (the supply off), RTS and DTR off.
std::uint8_t RestByte(const ModemPins& pins);

// The chip's clock as the record uses it, in steps (bytes) per 0.2 ms slot.
struct BitBangTiming {
  int stepsPerSlot = 0;    // bytes clocked out, and readings sent back, per slot
  int startHoldSteps = 0;  // steps RTS is held on to start a conversion

  std::int64_t StepsPerSecond() const { return static_cast<std::int64_t>(stepsPerSlot) * kSlotsPerSecond; }
  double StepUs() const { return 1e6 / static_cast<double>(StepsPerSecond()); }
  // Steps a conversion drives the lines: the start pulse, then for each of the eight bits a
  // step at rest (read at its end) and a step of DTR on.
  int ConversionSteps() const { return startHoldSteps + 2 * kBits; }

  static constexpr int kSlotsPerSecond = 5000;  // 0.2 ms slots
  static constexpr int kBits = 8;
};

// What the rate must give, and why:
// - A line call on the real UART that the module was made for takes at most what fits the old
//   cycle's slot: 26 line calls and the 10 µs start hold in 200 µs, (200 - 10) / 26 = 7.31 µs.
//   The module has had at least that long for every line state, so each step lasts as long.
inline constexpr double kLongestUartCallUs = (200.0 - 10.0) / 26.0;
// - RTS is held on for at least the start pulse of AD.
inline constexpr double kStartHoldUs = 10.0;
// - The slot is a whole number of steps of a rate the chips make exactly: every chip listed
//   divides its bit-bang clock down from a multiple of 3 MHz, so a rate whose step is a whole
//   number of 3 MHz ticks (the slot's 600 split evenly) needs no fractional divisor.
inline constexpr int kBaseTicksPerSlot = 600;
// - The stream fits USB full speed with a wide margin: both directions together, the readings
//   with the two status bytes of every 64-byte packet, at most this share of the bus's
//   1.216 MB/s of bulk payload (19 packets of 64 bytes a frame).
inline constexpr double kFullSpeedBulkBytesPerSecond = 19.0 * 64.0 * 1000.0;
inline constexpr double kMostBusShare = 0.25;

// The fastest timing that meets all of the above: 25 steps of 8 µs a slot, 125 000 steps a
// second, RTS held 2 steps. Every rule is checked against it in the tests.
BitBangTiming PlanBitBangTiming();

// The baud-rate divisor that makes the timing's rate, as the chip's set-baud-rate request
// carries it (value: the low 16 bits, index: the rest). In bit-bang mode a chip steps at 16
// times the baud rate (AN_232R-01), the baud rate being 3 MHz over the divisor, so the divisor
// is 48 MHz over the steps per second: 384 for 125 000, a whole one by the rules above.
std::uint32_t BaudDivisorFor(const BitBangTiming& timing);

// Bytes on the bus each second for a timing, both directions, status bytes included.
double BusBytesPerSecond(const BitBangTiming& timing);

// One record's stream: where each part lies, and the bytes.
class BitBangRecord {
 public:
  // A record of `samples` samples (at least 1) on a chip with `pins`, clocked as `timing` says.
  BitBangRecord(const ModemPins& pins, const BitBangTiming& timing, int samples);

  // Steps the supply is on, lines at rest, before the thrown-away conversion: one slot.
  int SupplyLeadSteps() const { return timing_.stepsPerSlot; }
  // The step at which conversion `k` begins (RTS on): k = 0 is the thrown-away one, k = i is
  // sample i. Each is exactly one slot after the one before.
  std::size_t ConversionStep(int k) const;
  // The index of the reading that holds DSR for bit `bit` (0: the most significant) of
  // conversion `k`: the reading after the bit's state, by the one-byte lag.
  std::size_t DsrReading(int k, int bit) const;
  // Bytes in the stream, and as many readings come back.
  std::size_t Size() const;

  // The bytes to write, the last one putting the supply off with every line at rest.
  std::vector<std::uint8_t> Stream() const;

  // Samples 1..N (index 0 is sample 1) from the readings the chip sent back, one for each byte
  // written; nothing when there are not exactly as many. A bit is 1 where DSR was on (its pin
  // low).
  std::optional<std::vector<std::int16_t>> Decode(std::span<const std::uint8_t> readings) const;

  int Samples() const { return samples_; }
  const BitBangTiming& Timing() const { return timing_; }
  const ModemPins& Pins() const { return pins_; }

 private:
  ModemPins pins_;
  BitBangTiming timing_;
  int samples_;
};

}  // namespace valomer::link
