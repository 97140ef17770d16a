/*
 * Builds a set of ICU formatters once and uses them to turn instants into text. Both public
 * factories end in make(), which gives each formatter its locale and zone and fails as a whole if
 * one cannot be made. From then on the shared set is const. The text methods choose a formatter
 * and send milliseconds since 1970 through one helper; only shortCalendarDate must first work out
 * an instant.
 */
#include "ui/controller/text/date_texts.hpp"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <chrono>

namespace gbx::ui {
namespace {

// The last-sync pattern is the same everywhere: Gregorian dates, Latin digits and
// the English AM/PM markers, whatever the user's locale.
constexpr const char* kLastSyncPattern = "MM/dd/yyyy h:mma";
// The queue's times: the English day abbreviation before the same pattern.
constexpr const char* kQueueTimePattern = "EEE MM/dd/yyyy h:mma";
// Short weekday, short month, numeric day, the locale's hour cycle, two-digit minute.
constexpr const char* kRecentUploadSkeleton = "EEEMMMdjmm";
// Short month, numeric day, numeric year.
constexpr const char* kShortDateSkeleton = "yMMMd";

std::string format(const icu::DateFormat& format, double ms) {
  icu::UnicodeString out;
  // UDate is a double holding milliseconds since 1970-01-01 UTC, so the value needs no scaling;
  // the time zone comes from the formatter.
  format.format(static_cast<UDate>(ms), out);
  std::string text;
  out.toUTF8String(text);
  return text;
}

}  // namespace

std::expected<DateTexts, std::string> DateTexts::make(const icu::Locale& locale, const icu::TimeZone& zone) {
  // ICU calls do nothing when the status they receive already holds a failure, so one status can
  // run through several calls and be tested after them.
  UErrorCode status = U_ZERO_ERROR;
  const icu::Locale posix("en_US_POSIX");
  auto formats = std::make_shared<Formats>();
  formats->lastSync =
      std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString(kLastSyncPattern), posix, status);
  formats->queueTime =
      std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString(kQueueTimePattern), posix, status);
  // Tested before the locale's formatters are made, so that a failure of the fixed patterns is not
  // blamed on the locale.
  if (U_FAILURE(status)) {
    return std::unexpected(std::string("date format unavailable: ") + u_errorName(status));
  }
  // A skeleton only names the fields, and ICU picks their order and punctuation for the locale;
  // the patterns above are used as written.
  formats->recentUpload.reset(
      icu::DateFormat::createInstanceForSkeleton(icu::UnicodeString(kRecentUploadSkeleton), locale, status));
  formats->shortDate.reset(
      icu::DateFormat::createInstanceForSkeleton(icu::UnicodeString(kShortDateSkeleton), locale, status));
  // Same skeleton as shortDate, but a separate object because its zone is GMT and not the user's.
  formats->shortCalendarDate.reset(
      icu::DateFormat::createInstanceForSkeleton(icu::UnicodeString(kShortDateSkeleton), locale, status));
  if (U_FAILURE(status) || !formats->recentUpload || !formats->shortDate || !formats->shortCalendarDate) {
    return std::unexpected(std::string("date format unavailable for locale ") + locale.getName() + ": " +
                           u_errorName(status));
  }
  // setTimeZone keeps its own copy, so the zone held by forUser() or create() may be destroyed
  // when they return.
  formats->lastSync->setTimeZone(zone);
  formats->queueTime->setTimeZone(zone);
  formats->recentUpload->setTimeZone(zone);
  formats->shortDate->setTimeZone(zone);
  formats->shortCalendarDate->setTimeZone(*icu::TimeZone::getGMT());
  return DateTexts(std::move(formats));
}

std::expected<DateTexts, std::string> DateTexts::forUser() {
  const std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
  return make(icu::Locale::getDefault(), *zone);
}

std::expected<DateTexts, std::string> DateTexts::create(std::string_view localeId,
                                                        std::string_view timeZoneId) {
  // Copied into a string because ICU needs a zero-terminated id, which a string_view does not
  // promise.
  const icu::Locale locale(std::string(localeId).c_str());
  if (locale.isBogus()) {
    return std::unexpected("unknown locale: " + std::string(localeId));
  }
  const auto zoneName = icu::UnicodeString::fromUTF8(
      icu::StringPiece(timeZoneId.data(), static_cast<int32_t>(timeZoneId.size())));
  const std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(zoneName));
  // For an id it does not know, ICU returns its "unknown" zone, which behaves like GMT, and not
  // null. Without the comparison a misspelt id would quietly give GMT times.
  if (!zone || *zone == icu::TimeZone::getUnknown()) {
    return std::unexpected("unknown time zone: " + std::string(timeZoneId));
  }
  return make(locale, *zone);
}

std::string DateTexts::lastSync(std::int64_t ms) const {
  return format(*formats_->lastSync, static_cast<double>(ms));
}

std::string DateTexts::recentUpload(std::int64_t ms) const {
  return format(*formats_->recentUpload, static_cast<double>(ms));
}

std::string DateTexts::queueTime(std::int64_t ms) const {
  return format(*formats_->queueTime, static_cast<double>(ms));
}

std::string DateTexts::shortDate(std::int64_t ms) const {
  return format(*formats_->shortDate, static_cast<double>(ms));
}

// Expects a real date, which parseDateText has made sure of when formatShortDate calls this; month
// and day are not checked here.
std::string DateTexts::shortCalendarDate(int year, int month, int day) const {
  // Noon UTC of that day, written in UTC: the day itself, whatever the user's zone.
  const std::chrono::sys_days date = std::chrono::year(year) /
                                     std::chrono::month(static_cast<unsigned>(month)) /
                                     std::chrono::day(static_cast<unsigned>(day));
  // 2025-03-07 is day 20154 since 1970-01-01, so its noon is 20154 * 86400000 + 43200000 =
  // 1741348800000 ms.
  const auto noon =
      std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()) + std::chrono::hours(12);
  return format(*formats_->shortCalendarDate, static_cast<double>(noon.count()));
}

}  // namespace gbx::ui
