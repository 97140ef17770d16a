// Dates the service sends as text (a subscription's period and trial ends):
// read as ISO 8601 and shown as short dates in the user's locale. A date that
// reads is a real calendar date or instant, and every text gives some display.
#include <chrono>

#include "core/text.hpp"
#include "harness/fuzz_input.hpp"
#include "ui/controller/text/short_date.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace gbx;
  static const ui::DateTexts dates = [] {
    auto made = ui::DateTexts::create("en_US", "America/New_York");
    if (!made) {
      fuzz::fail("date formats: " + made.error());
    }
    return std::move(*made);
  }();
  const std::string_view text = fuzz::asText(data, size);
  if (const auto value = ui::parseDateText(text)) {
    if (const auto* date = std::get_if<ui::CalendarDate>(&*value)) {
      const std::chrono::year_month_day ymd{std::chrono::year(date->year),
                                            std::chrono::month(static_cast<unsigned>(date->month)),
                                            std::chrono::day(static_cast<unsigned>(date->day))};
      fuzz::check(ymd.ok(), "a date that is not on the calendar was read");
    }
  }
  const std::string shown = ui::formatShortDate(text, dates);
  fuzz::check(!shown.empty() || text.empty(), "a date was shown as nothing");
  if (core::isValidUtf8(text)) {
    fuzz::check(core::isValidUtf8(shown), "a date's display is not UTF-8");
  }
  return 0;
}
