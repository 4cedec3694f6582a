/*
 * Turns a Trigger into text and back, and watches a stream of samples for its edge. TriggerText
 * writes the edge name, the separator and the level. ParseTrigger accepts only that form, with a
 * level inside kMinLevel..kMaxLevel. EdgeWatch::Fires keeps armed_ from one call to the next, so
 * one watch must see every sample in order.
 */
#include "trigger.h"

#include <algorithm>
#include <charconv>

namespace valomer::scope {

std::string TriggerText(const Trigger& trigger, char separator) {
  switch (trigger.edge) {
    case TriggerEdge::Rising:
      return "rising" + std::string(1, separator) + std::to_string(trigger.level);
    case TriggerEdge::Falling:
      return "falling" + std::string(1, separator) + std::to_string(trigger.level);
    case TriggerEdge::Off:
      break;
  }
  return "off";
}

std::optional<Trigger> ParseTrigger(std::string_view text, char separator) {
  const auto split = text.find(separator);
  if (split == std::string_view::npos) return std::nullopt;
  const std::string_view edge = text.substr(0, split);
  const std::string_view level = text.substr(split + 1);
  Trigger trigger;
  if (edge == "rising") {
    trigger.edge = TriggerEdge::Rising;
  } else if (edge == "falling") {
    trigger.edge = TriggerEdge::Falling;
  } else {
    return std::nullopt;
  }
  const auto [end, error] = std::from_chars(level.data(), level.data() + level.size(), trigger.level);
  // from_chars stops at the first non-digit, so the end check rejects text like "rising 12x", and
  // a leading '+' makes the parse fail.
  if (error != std::errc() || end != level.data() + level.size() || level.empty()) return std::nullopt;
  if (trigger.level < Trigger::kMinLevel || trigger.level > Trigger::kMaxLevel) return std::nullopt;
  return trigger;
}

bool EdgeWatch::Fires(int value) {
  switch (edge_) {
    case TriggerEdge::Rising:
      // Near the ends of the range the hysteresis is what is left of it down to 0 or up to 255.
      if (value <= std::max(0, level_ - Trigger::kHysteresis)) {
        // With level 128, a sample of 124 or less arms the watch. The first later sample of 128 or
        // more fires and disarms it, so a signal wobbling between 125 and 131 fires only once.
        armed_ = true;
      } else if (armed_ && value >= level_) {
        armed_ = false;
        return true;
      }
      return false;
    case TriggerEdge::Falling:
      // With level 253 the arming bound is 255 rather than 257, so a falling edge can still arm.
      if (value >= std::min(255, level_ + Trigger::kHysteresis)) {
        armed_ = true;
      } else if (armed_ && value <= level_) {
        armed_ = false;
        return true;
      }
      return false;
    case TriggerEdge::Off:
      break;
  }
  return false;
}

}  // namespace valomer::scope
