#pragma once
// Zoom: samples per plot column. The time-base buttons give it whole numbers, the zoom bar
// tenths; while it holds a whole number every sum and product with it stays exact integer
// arithmetic, and only a real one is computed in double precision.

#include <cmath>
#include <cstdint>
#include <variant>

namespace valomer::scope {

class ZoomValue {
 public:
  constexpr ZoomValue() = default;
  static constexpr ZoomValue Whole(std::int16_t n) { return ZoomValue(n); }
  static constexpr ZoomValue Real(double x) { return ZoomValue(x); }

  constexpr bool IsWhole() const { return std::holds_alternative<std::int16_t>(value_); }
  constexpr std::int16_t WholeValue() const { return std::get<std::int16_t>(value_); }
  constexpr double AsDouble() const {
    return IsWhole() ? static_cast<double>(WholeValue()) : std::get<double>(value_);
  }

  // The nearest whole number to base + n * zoom: exact while the zoom is whole, otherwise
  // rounded in double precision with an exact half going to the even neighbour.
  std::int64_t NearestIndex(std::int64_t base, std::int64_t n) const {
    if (IsWhole()) return base + n * WholeValue();
    const double x = static_cast<double>(base) + static_cast<double>(n) * std::get<double>(value_);
    return static_cast<std::int64_t>(std::nearbyint(x));  // default rounding: half to even
  }
  // base + n * zoom > limit, exactly while whole, in double precision while real.
  bool SpanExceeds(std::int64_t base, std::int64_t n, std::int64_t limit) const {
    if (IsWhole()) return base + n * WholeValue() > limit;
    return static_cast<double>(base) + static_cast<double>(n) * std::get<double>(value_) >
           static_cast<double>(limit);
  }

  friend constexpr bool operator==(const ZoomValue&, const ZoomValue&) = default;

 private:
  constexpr explicit ZoomValue(std::int16_t n) : value_(n) {}
  constexpr explicit ZoomValue(double x) : value_(x) {}
  std::variant<std::int16_t, double> value_{std::int16_t{0}};
};

}  // namespace valomer::scope
