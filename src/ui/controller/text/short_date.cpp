/*
 * Reads a date, with or without a time, and writes it as a short date. parseDateText goes from
 * left to right with one position, which the small readers move past what they accept, and gives
 * nullopt at the first thing that does not fit. Without an offset the result is a calendar date,
 * which no time zone may shift; with one it is an instant, whose day depends on the user's zone.
 * formatShortDate picks the DateTexts method to match, and returns unreadable text unchanged.
 */
#include "ui/controller/text/short_date.hpp"

#include <chrono>

namespace gbx::ui {
namespace {

// Reads exactly n digits at pos; advances pos.
std::optional<int> digits(std::string_view text, std::size_t& pos, std::size_t n) {
  // Tested first so that the loop stays inside the text. On failure pos has not moved.
  if (pos + n > text.size()) {
    return std::nullopt;
  }
  int value = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const char c = text[pos + i];
    if (c < '0' || c > '9') {
      return std::nullopt;
    }
    value = value * 10 + (c - '0');
  }
  pos += n;
  return value;
}

std::chrono::sys_days daysOf(const CalendarDate& date) {
  return std::chrono::year(date.year) / std::chrono::month(static_cast<unsigned>(date.month)) /
         std::chrono::day(static_cast<unsigned>(date.day));
}

CalendarDate dateOf(std::chrono::sys_days days) {
  const std::chrono::year_month_day ymd(days);
  return {static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())),
          static_cast<int>(static_cast<unsigned>(ymd.day()))};
}

// Leaves pos alone when c is not next, so callers can try several characters in turn.
bool take(std::string_view text, std::size_t& pos, char c) {
  if (pos < text.size() && text[pos] == c) {
    ++pos;
    return true;
  }
  return false;
}

std::optional<CalendarDate> readDate(std::string_view text, std::size_t& pos) {
  const auto year = digits(text, pos, 4);
  if (!year || !take(text, pos, '-')) {
    return std::nullopt;
  }
  const auto month = digits(text, pos, 2);
  if (!month || !take(text, pos, '-')) {
    return std::nullopt;
  }
  const auto day = digits(text, pos, 2);
  if (!day) {
    return std::nullopt;
  }
  const std::chrono::year_month_day date{std::chrono::year(*year),
                                         std::chrono::month(static_cast<unsigned>(*month)),
                                         std::chrono::day(static_cast<unsigned>(*day))};
  // ok() knows month lengths and leap years: 2024-02-29 passes and 2025-02-29 does not.
  if (!date.ok()) {
    return std::nullopt;
  }
  return CalendarDate{*year, *month, *day};
}

// "Z", "+HH:MM", "+HHMM" or "+HH" (as databases write it); minutes east of UTC.
std::optional<int> readOffset(std::string_view text, std::size_t& pos) {
  if (take(text, pos, 'Z') || take(text, pos, 'z')) {
    return 0;
  }
  int sign = 0;
  if (take(text, pos, '+')) {
    sign = 1;
  } else if (take(text, pos, '-')) {
    sign = -1;
  } else {
    return std::nullopt;
  }
  const auto hours = digits(text, pos, 2);
  if (!hours || *hours > 23) {
    return std::nullopt;
  }
  int minutes = 0;
  // Minutes may be left out only if the text ends after the hours: "+02" gives 120, "+0530" and
  // "+05:30" give 330, and "+05:" fails. The sign covers the whole sum, so "-03:30" gives -210.
  if (pos < text.size()) {
    take(text, pos, ':');
    const auto read = digits(text, pos, 2);
    if (!read || *read > 59) {
      return std::nullopt;
    }
    minutes = *read;
  }
  return sign * (*hours * 60 + minutes);
}

}  // namespace

std::optional<DateValue> parseDateText(std::string_view text) {
  std::size_t pos = 0;
  const auto date = readDate(text, pos);
  if (!date) {
    return std::nullopt;
  }
  if (pos == text.size()) {
    return DateValue{*date};
  }
  if (!take(text, pos, 'T') && !take(text, pos, 't') && !take(text, pos, ' ')) {
    return std::nullopt;
  }
  const auto hour = digits(text, pos, 2);
  if (!hour || !take(text, pos, ':')) {
    return std::nullopt;
  }
  const auto minute = digits(text, pos, 2);
  if (!minute || *minute > 59) {
    return std::nullopt;
  }
  int second = 0;
  if (take(text, pos, ':')) {
    const auto read = digits(text, pos, 2);
    if (!read || *read > 59) {
      return std::nullopt;
    }
    second = *read;
    // A fraction needs at least one digit. Its value is not kept, so "12:00:00.9" counts as
    // 12:00:00.
    if (take(text, pos, '.') || take(text, pos, ',')) {
      const std::size_t start = pos;
      while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
        ++pos;
      }
      if (pos == start) {
        return std::nullopt;
      }
    }
  }
  // 24:00 is the end of the day, and only exactly that.
  if (*hour > 24 || (*hour == 24 && (*minute != 0 || second != 0))) {
    return std::nullopt;
  }
  if (pos == text.size()) {
    // Local time: the calendar day is the one written (24:00 belongs to the next).
    return DateValue{*hour == 24 ? dateOf(daysOf(*date) + std::chrono::days(1)) : *date};
  }
  const auto offset = readOffset(text, pos);
  // The offset must end the text; anything after it makes the whole text unreadable.
  if (!offset || pos != text.size()) {
    return std::nullopt;
  }
  // The offset is minutes east of UTC, so it is subtracted. For 2025-03-07T01:30+02:00 the minutes
  // are 30 - 120 = -90, which with the hour gives 23:30 UTC on 6 March. Hour 24 needs no special
  // case, as the sum simply runs into the next day.
  const auto instant = daysOf(*date) + std::chrono::hours(*hour) + std::chrono::minutes(*minute - *offset) +
                       std::chrono::seconds(second);
  return DateValue{std::chrono::duration_cast<std::chrono::milliseconds>(instant.time_since_epoch()).count()};
}

std::string formatShortDate(std::string_view text, const DateTexts& dates) {
  const auto value = parseDateText(text);
  if (!value) {
    return std::string(text);
  }
  if (const auto* ms = std::get_if<std::int64_t>(&*value)) {
    return dates.shortDate(*ms);
  }
  const auto& date = std::get<CalendarDate>(*value);
  return dates.shortCalendarDate(date.year, date.month, date.day);
}

}  // namespace gbx::ui
