/*
 * Formats millisecond timestamps with two ICU formatters, one with a fixed pattern and one that
 * follows the locale. Both factories settle on a locale and time zone and pass them to make, which
 * builds the formatters and reports failure as text instead of throwing. The format methods then
 * only read them, so a later change of the system's locale or zone does not show until a new
 * object is made.
 */
#include "ui/controller/date_texts.hpp"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

namespace gbx::ui {
namespace {

// The last-sync pattern is the same everywhere: Gregorian dates, Latin digits and
// the English AM/PM markers, whatever the user's locale.
constexpr const char* kLastSyncPattern = "MM/dd/yyyy h:mma";
// Short weekday, short month, numeric day, the locale's hour cycle, two-digit minute.
constexpr const char* kRecentUploadSkeleton = "EEEMMMdjmm";

std::string toUtf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

}  // namespace

std::expected<DateTexts, std::string> DateTexts::make(const icu::Locale& locale, const icu::TimeZone& zone) {
  UErrorCode status = U_ZERO_ERROR;
  auto fixed = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString(kLastSyncPattern),
                                                       icu::Locale("en_US_POSIX"), status);
  if (U_FAILURE(status)) {
    return std::unexpected(std::string("date format unavailable: ") + u_errorName(status));
  }
  // The skeleton names the wanted fields, not their order; ICU picks the locale's own pattern,
  // with "j" standing for its preferred hour cycle. The caller owns the returned formatter.
  std::unique_ptr<icu::DateFormat> local(
      icu::DateFormat::createInstanceForSkeleton(icu::UnicodeString(kRecentUploadSkeleton), locale, status));
  if (U_FAILURE(status) || !local) {
    return std::unexpected(std::string("date format unavailable for locale ") + locale.getName() + ": " +
                           u_errorName(status));
  }
  // Each formatter stores its own copy of the zone, so the callers' zone objects may be destroyed
  // once make returns.
  fixed->setTimeZone(zone);
  local->setTimeZone(zone);
  return DateTexts(std::move(fixed), std::move(local));
}

DateTexts::DateTexts(std::unique_ptr<icu::DateFormat> fixed, std::unique_ptr<icu::DateFormat> local)
    : fixed_(std::move(fixed)), local_(std::move(local)) {}

std::expected<DateTexts, std::string> DateTexts::forUser() {
  const std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
  return make(icu::Locale::getDefault(), *zone);
}

std::expected<DateTexts, std::string> DateTexts::create(std::string_view localeId,
                                                        std::string_view timeZoneId) {
  const icu::Locale locale(std::string(localeId).c_str());
  // This catches only ids ICU cannot parse. A well-formed id for a locale without data passes, and
  // ICU falls back to more general data.
  if (locale.isBogus()) {
    return std::unexpected("unknown locale: " + std::string(localeId));
  }
  const auto zoneName = icu::UnicodeString::fromUTF8(
      icu::StringPiece(timeZoneId.data(), static_cast<int32_t>(timeZoneId.size())));
  const std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(zoneName));
  // ICU answers an unrecognised id with its "unknown" zone, which behaves like GMT, and not with
  // null. Without this comparison a misspelled id would quietly show times in GMT.
  if (!zone || *zone == icu::TimeZone::getUnknown()) {
    return std::unexpected("unknown time zone: " + std::string(timeZoneId));
  }
  return make(locale, *zone);
}

// UDate also counts milliseconds since the Unix epoch, so the cast needs no scaling: 0 in UTC
// gives "01/01/1970 12:00AM".
std::string DateTexts::lastSync(std::int64_t ms) const {
  icu::UnicodeString out;
  fixed_->format(static_cast<UDate>(ms), out);
  return toUtf8(out);
}

std::string DateTexts::recentUpload(std::int64_t ms) const {
  icu::UnicodeString out;
  local_->format(static_cast<UDate>(ms), out);
  return toUtf8(out);
}

}  // namespace gbx::ui
