#pragma once
// A trigger: which edge of the signal a record waits for, at what level, and for how long. The
// edge is found with a hysteresis, so that noise about the level does not fire it: a rising
// edge counts only once the signal has been kHysteresis counts or more below the level since
// the last one, a falling edge only once it has been as far above (near 0 and 255, as far as
// the range allows).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace valomer::scope {

enum class TriggerEdge { Off, Rising, Falling };

struct Trigger {
  static constexpr int kMinLevel = 1;
  static constexpr int kMaxLevel = 254;
  static constexpr int kHysteresis = 4;  // converter counts

  TriggerEdge edge = TriggerEdge::Off;
  int level = 128;         // kMinLevel..kMaxLevel
  double timeoutS = 0.0;   // how long to wait for the edge; 0: until a stop request

  bool On() const { return edge != TriggerEdge::Off; }
  friend bool operator==(const Trigger&, const Trigger&) = default;
};

// How many samples of a record of `count` come before the edge: a tenth, so that the edge
// stands at sample PretriggerSamples(count) + 1 (index count / 10 from the record's start).
inline int PretriggerSamples(int count) { return count > 0 ? count / 10 : 0; }

// "rising 128" or "falling 40", with `separator` between edge and level; "off" when off.
std::string TriggerText(const Trigger& trigger, char separator = ' ');
// Reads what TriggerText wrote ("rising:128" with ':'): nothing for another text or a level
// outside 1..254. The time-out is not part of the text and stays 0.
std::optional<Trigger> ParseTrigger(std::string_view text, char separator = ' ');

// Watches the samples one by one for the trigger's edge.
class EdgeWatch {
 public:
  explicit EdgeWatch(const Trigger& trigger) : edge_(trigger.edge), level_(trigger.level) {}
  // True on the first sample at or past the level after the signal was armed on the other side;
  // the watch is then disarmed until the signal is back beyond the hysteresis.
  bool Fires(int value);

 private:
  TriggerEdge edge_;
  int level_;
  bool armed_ = false;
};

}  // namespace valomer::scope
