#include "log_summary.h"

#include <algorithm>
#include <utility>

namespace valomer::scope {

LogSummary::LogSummary(std::size_t finestLimit) : finestLimit_(std::max<std::size_t>(finestLimit, 2)) {
  levels_.emplace_back();
}

void LogSummary::Add(int value) {
  const auto v = static_cast<std::uint8_t>(std::clamp(value, 0, 255));
  const ValueRange sample{v, v};
  // Whether the level below got a new last entry: then this level's last entry is new too, or
  // newly a pair; otherwise it only has to take the sample in.
  bool created = count_ % block_ == 0;
  if (created) {
    levels_[0].push_back(sample);
  } else {
    levels_[0].back().Include(sample);
  }
  ++count_;
  for (std::size_t level = 1; levels_[level - 1].size() > 1; ++level) {
    if (level == levels_.size()) levels_.emplace_back();
    const std::vector<ValueRange>& below = levels_[level - 1];
    std::vector<ValueRange>& here = levels_[level];
    const std::size_t at = (below.size() - 1) / 2;
    // An entry that holds the sample already: so does every one above it (a slow signal's
    // samples mostly stop here).
    if (!created && at < here.size() && here[at].low <= v && v <= here[at].high) break;
    // Made afresh from its two entries below, so that a level made for the first time starts
    // out right as well.
    ValueRange entry = below[2 * at];
    if (2 * at + 1 < below.size()) entry.Include(below[2 * at + 1]);
    created = at == here.size();
    if (created) {
      here.push_back(entry);
    } else {
      here[at] = entry;
    }
  }
  if (levels_[0].size() > finestLimit_) Thin();
}

void LogSummary::Thin() {
  // Level 1 already holds every pair of level 0; the memory of level 0 goes back at once.
  std::vector<ValueRange>().swap(levels_[0]);
  levels_.erase(levels_.begin());
  block_ *= 2;
}

ValueRange LogSummary::Range(std::int64_t first, std::int64_t last) const {
  first = std::max<std::int64_t>(first, 0);
  last = std::min(last, count_);
  ValueRange range;
  if (first >= last) return range;
  // The blocks at the finest level, then the classic walk up: an entry at either end that its
  // parent would share with a neighbour outside is taken as it is, the rest is the parents'.
  std::int64_t lo = first / block_;
  std::int64_t hi = (last - 1) / block_;
  for (std::size_t level = 0; lo <= hi; ++level) {
    const std::vector<ValueRange>& entries = levels_[level];
    if (lo % 2 == 1) range.Include(entries[static_cast<std::size_t>(lo++)]);
    if (hi % 2 == 0) range.Include(entries[static_cast<std::size_t>(hi--)]);
    if (lo > hi) break;
    lo /= 2;
    hi /= 2;
  }
  return range;
}

std::size_t LogSummary::Bytes() const {
  std::size_t entries = 0;
  for (const auto& level : levels_) entries += level.capacity();
  return entries * sizeof(ValueRange);
}

void LogSummary::Reserve(std::int64_t samples) {
  // Only before the first sample, and not for a log that will be thinned (its levels move).
  if (count_ > 0 || samples <= 0 || static_cast<std::uint64_t>(samples) > finestLimit_) return;
  auto entries = static_cast<std::size_t>(samples);
  std::size_t level = 0;
  for (;; entries = (entries + 1) / 2, ++level) {
    if (level == levels_.size()) levels_.emplace_back();
    levels_[level].reserve(entries);
    if (entries == 1) break;
  }
}

}  // namespace valomer::scope
