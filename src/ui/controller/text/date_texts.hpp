#pragma once
// Date texts of the page, in the user's time zone: the last sync time and the
// queue's times in fixed patterns (03/07/2025 4:05PM, Fri 03/07/2025 4:05PM), the
// recent-upload times and the account's short dates in the user's locale. Locale
// and time zone are chosen when the object is made; copies share the (costly to
// make) formatters.
#include <unicode/uversion.h>

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

U_NAMESPACE_BEGIN
class DateFormat;
class Locale;
class TimeZone;
U_NAMESPACE_END

namespace gbx::ui {

class DateTexts {
 public:
  // The user's locale and the system's time zone.
  [[nodiscard]] static std::expected<DateTexts, std::string> forUser();
  // A given ICU locale id ("en_US", "de_DE") and IANA time zone id ("Europe/Berlin").
  [[nodiscard]] static std::expected<DateTexts, std::string> create(std::string_view localeId,
                                                                    std::string_view timeZoneId);

  // MM/DD/YYYY h:mmAM: two-digit month and day, hour 1 to 12, "AM"/"PM" without a space.
  [[nodiscard]] std::string lastSync(std::int64_t ms) const;
  // Short weekday, short month, day, hour and two-digit minute, as the locale writes them.
  [[nodiscard]] std::string recentUpload(std::int64_t ms) const;
  // English day abbreviation, then the last-sync pattern: Fri 03/07/2025 4:05PM.
  [[nodiscard]] std::string queueTime(std::int64_t ms) const;
  // Short month, day and year as the locale writes them (Mar 7, 2025), of the day
  // the instant falls on in the user's time zone.
  [[nodiscard]] std::string shortDate(std::int64_t ms) const;
  // The same for a calendar date that has no time zone (month 1 to 12).
  [[nodiscard]] std::string shortCalendarDate(int year, int month, int day) const;

 private:
  struct Formats {
    std::unique_ptr<icu::DateFormat> lastSync;
    std::unique_ptr<icu::DateFormat> recentUpload;
    std::unique_ptr<icu::DateFormat> queueTime;
    std::unique_ptr<icu::DateFormat> shortDate;
    std::unique_ptr<icu::DateFormat> shortCalendarDate;  // in UTC
  };
  explicit DateTexts(std::shared_ptr<const Formats> formats) : formats_(std::move(formats)) {}
  [[nodiscard]] static std::expected<DateTexts, std::string> make(const icu::Locale& locale,
                                                                  const icu::TimeZone& zone);

  std::shared_ptr<const Formats> formats_;
};

}  // namespace gbx::ui
