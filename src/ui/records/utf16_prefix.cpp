/*
 * Counts UTF-16 units and bytes side by side and returns a view into the caller's text, which must
 * outlive the result.
 */
#include "ui/records/utf16_prefix.hpp"

#include "core/text.hpp"

namespace gbx::ui {

std::string_view utf16Prefix(std::string_view utf8, std::size_t maxUnits) {
  std::size_t units = 0;
  std::size_t bytes = 0;
  while (auto cp = core::firstCodePoint(utf8.substr(bytes))) {
    const std::size_t width = cp->value >= 0x10000 ? 2 : 1;
    if (units + width > maxUnits) {
      break;
    }
    units += width;
    bytes += cp->length;
  }
  return utf8.substr(0, bytes);
}

}  // namespace gbx::ui
