#pragma once
// A log's samples kept for drawing, in memory that stays bounded however long the log runs: a
// pyramid of lowest/highest values. Level 0 holds one entry per block of samples (a block is
// one sample until the log outgrows kSummaryFinestLimit entries), level k + 1 one entry per two
// entries of level k. The lowest and highest value of any run of samples is then put together
// from at most two entries a level, so drawing a window of 550 columns costs the same for a
// 10-minute log as for a day-long one.
//
// Once level 0 would hold more than its limit, it is let go and level 1 becomes the finest: a
// block is two samples (then four, and so on), and a run of samples that does not start or end
// on a block's boundary reads as the blocks it touches. A day at 10 ms (8.64 M samples) is still
// kept sample by sample; only a log many times longer is thinned. The entries are two bytes, so
// the whole pyramid stays under 4 x kSummaryFinestLimit bytes.
//
// Values are converter readings 0..255. One thread adds, and reads between its adds.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace valomer::scope {

inline constexpr std::size_t kSummaryFinestLimit = std::size_t{1} << 24;

// The lowest and the highest value of a run of samples.
struct ValueRange {
  std::uint8_t low = 255;
  std::uint8_t high = 0;

  bool Empty() const { return low > high; }
  void Include(ValueRange other) {
    if (other.low < low) low = other.low;
    if (other.high > high) high = other.high;
  }
  friend bool operator==(const ValueRange&, const ValueRange&) = default;
};

class LogSummary {
 public:
  explicit LogSummary(std::size_t finestLimit = kSummaryFinestLimit);

  // The next sample, 0..255 (anything outside is held to that range).
  void Add(int value);

  std::int64_t Size() const { return count_; }
  // Samples in one entry of the finest level: 1 until the log outgrew the limit, then a power of two.
  std::int64_t BlockSamples() const { return block_; }
  // The lowest and highest value of samples [first, last) (from 0), read as the whole blocks
  // they touch; empty where the run holds no sample of the log.
  ValueRange Range(std::int64_t first, std::int64_t last) const;
  // The memory the entries take, in bytes, with what the vectors hold in reserve.
  std::size_t Bytes() const;
  // Room for this many samples in all, so that a log of a known length is summed up without
  // the vectors growing past it (a file's length tells it nearly).
  void Reserve(std::int64_t samples);

 private:
  void Thin();

  std::vector<std::vector<ValueRange>> levels_;  // levels_[0] the finest
  std::int64_t count_ = 0;
  std::int64_t block_ = 1;
  std::size_t finestLimit_;
};

}  // namespace valomer::scope
