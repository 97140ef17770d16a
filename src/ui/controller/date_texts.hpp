#pragma once
// Date texts on the dashboard, in the user's time zone: the last sync time in a
// fixed pattern (03/07/2025 4:05PM) and the recent-upload times in the user's
// locale. Locale and time zone are chosen when the object is made; copies share
// the (costly to make) formatters.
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

 private:
  DateTexts(std::unique_ptr<icu::DateFormat> fixed, std::unique_ptr<icu::DateFormat> local);
  [[nodiscard]] static std::expected<DateTexts, std::string> make(const icu::Locale& locale,
                                                                  const icu::TimeZone& zone);

  std::shared_ptr<const icu::DateFormat> fixed_;
  std::shared_ptr<const icu::DateFormat> local_;
};

}  // namespace gbx::ui
