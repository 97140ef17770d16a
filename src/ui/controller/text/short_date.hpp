#pragma once
// Dates the service sends as text (ISO 8601), shown as short dates in the user's
// locale. A date without a time ("2027-01-01") is that calendar day wherever the
// user is; a date-time with an offset is shown as the day it falls on in the
// user's time zone; one without an offset is taken as the user's local time.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "ui/controller/text/date_texts.hpp"

namespace gbx::ui {

struct CalendarDate {
  int year;
  int month;  // 1 to 12
  int day;
  bool operator==(const CalendarDate&) const = default;
};

// An instant (ms since the Unix epoch) or a calendar date; nullopt when the text
// is not an ISO 8601 date or date-time with valid fields.
using DateValue = std::variant<std::int64_t, CalendarDate>;
[[nodiscard]] std::optional<DateValue> parseDateText(std::string_view text);

// Short month, day and year ("Mar 7, 2025" in English); the text unchanged when
// it cannot be read as a date.
[[nodiscard]] std::string formatShortDate(std::string_view text, const DateTexts& dates);

}  // namespace gbx::ui
