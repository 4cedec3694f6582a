#include "time_bases.h"

namespace valomer::scope {

namespace {

// "a, b, c" + conjunction + "d" over the table, each entry's figure from `figure`.
template <typename Figure>
std::string ListOf(std::string_view conjunction, Figure figure) {
  std::string text;
  for (std::size_t i = 0; i < kTimeBases.size(); ++i) {
    if (i > 0) text += i + 1 == kTimeBases.size() ? std::string(conjunction) : std::string(", ");
    text += std::to_string(figure(kTimeBases[i]));
  }
  return text;
}

}  // namespace

std::string MsPerDivisionList(std::string_view conjunction) {
  return ListOf(conjunction, [](const TimeBase& base) { return base.MsPerDivision(); });
}

std::string RecordLengthList(std::string_view conjunction) {
  return ListOf(conjunction, [](const TimeBase& base) { return static_cast<int>(base.recordLength); });
}

}  // namespace valomer::scope
