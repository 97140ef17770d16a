#include "ui/controller/text/number_text.hpp"

#include <array>
#include <charconv>
#include <cmath>

namespace gbx::ui {

std::string numberText(double value) {
  if (std::isnan(value)) {
    return "NaN";
  }
  if (std::isinf(value)) {
    return value > 0 ? "Infinity" : "-Infinity";
  }
  if (value == 0) {
    return "0";
  }
  // Fixed notation of the shortest digits that read back as the same number.
  std::array<char, 400> buffer{};
  const auto result =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed);
  return {buffer.data(), result.ptr};
}

double roundHalfUp(double value) {
  const double down = std::floor(value);
  // value - down is exact for doubles, so 0.49999999999999994 stays below a half.
  return (value - down >= 0.5) ? down + 1 : down;
}

}  // namespace gbx::ui
