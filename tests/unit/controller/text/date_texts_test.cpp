/*
 * Pins the exact strings DateTexts writes for fixed instants in chosen locales and time zones.
 * Instants are milliseconds since the Unix epoch, given mainly as kFriday, which reads 9:05 PM on
 * 7 March 2025 in UTC, plus an offset. The pattern and locale tests get a fresh DateTexts from
 * make; the last two call the factories directly to check a refusal and the user's own settings.
 */
#include "ui/controller/text/date_texts.hpp"

#include <gtest/gtest.h>

#include "unit/controller/sample_instant.hpp"

namespace gbx::ui {
namespace {

constexpr std::int64_t kMinute = 60'000;
constexpr std::int64_t kHour = 60 * kMinute;

DateTexts make(const char* locale, const char* zone) {
  auto texts = DateTexts::create(locale, zone);
  // The streamed error() is evaluated only when the expectation fails, so it is not read from a
  // result that holds a value.
  EXPECT_TRUE(texts.has_value()) << texts.error();
  return std::move(*texts);
}

TEST(DateTexts, LastSyncIsTheFixedPatternInTheLocalTimeZone) {
  struct Case {
    const char* zone;
    std::int64_t ms;
    const char* text;
  };
  const Case cases[] = {
      {"America/New_York", kFriday, "03/07/2025 4:05PM"},
      {"Europe/Berlin", kFriday, "03/07/2025 10:05PM"},
      {"Asia/Tokyo", kFriday, "03/08/2025 6:05AM"},
      {"UTC", kFriday, "03/07/2025 9:05PM"},
      // Midnight and noon are 12, the hour of a minute before is 11.
      {"UTC", kFriday + 2 * kHour + 55 * kMinute, "03/08/2025 12:00AM"},
      {"UTC", kFriday + 2 * kHour + 54 * kMinute, "03/07/2025 11:59PM"},
      {"UTC", kFriday + 14 * kHour + 55 * kMinute, "03/08/2025 12:00PM"},
      {"UTC", kFriday + 13 * kHour + 56 * kMinute, "03/08/2025 11:01AM"},
      // Summer time: New York is four hours behind UTC in July.
      {"America/New_York", 1'751'400'000'000, "07/01/2025 4:00PM"},
      {"UTC", 0, "01/01/1970 12:00AM"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(make("en_US", c.zone).lastSync(c.ms), c.text) << c.zone << " " << c.ms;
  }
}

TEST(DateTexts, LastSyncPatternDoesNotFollowTheLocale) {
  // These locales would otherwise bring their own date order, digits or calendar, such as the
  // Buddhist year 2568 for th_TH.
  for (const char* locale : {"de_DE", "ar_EG", "th_TH", "ja_JP"}) {
    EXPECT_EQ(make(locale, "America/New_York").lastSync(kFriday), "03/07/2025 4:05PM") << locale;
  }
}

TEST(DateTexts, RecentUploadTimeIsWrittenAsTheLocaleWritesIt) {
  // U+202F is a narrow no-break space; an ordinary space before PM would not compare equal.
  EXPECT_EQ(make("en_US", "America/New_York").recentUpload(kFriday), "Fri, Mar 7, 4:05\u202FPM");
  EXPECT_EQ(make("en_GB", "Europe/London").recentUpload(kFriday), "Fri, 7 Mar, 21:05");
  EXPECT_EQ(make("de_DE", "Europe/Berlin").recentUpload(kFriday), "Fr., 7. März, 22:05");
}

TEST(DateTexts, QueueTimeHasTheEnglishDayBeforeTheFixedPattern) {
  EXPECT_EQ(make("en_US", "America/New_York").queueTime(kFriday), "Fri 03/07/2025 4:05PM");
  // Tokyo is nine hours ahead, so 21:05 on Friday is 6:05 on Saturday, and the day name stays
  // English under de_DE.
  EXPECT_EQ(make("de_DE", "Asia/Tokyo").queueTime(kFriday), "Sat 03/08/2025 6:05AM");
  EXPECT_EQ(make("en_US", "UTC").queueTime(kFriday + 2 * kHour + 55 * kMinute), "Sat 03/08/2025 12:00AM");
}

TEST(DateTexts, ShortDatesFollowTheLocaleAndTheInstantsDayInTheUsersZone) {
  EXPECT_EQ(make("en_US", "America/New_York").shortDate(kFriday), "Mar 7, 2025");
  EXPECT_EQ(make("en_US", "Asia/Tokyo").shortDate(kFriday), "Mar 8, 2025");
  EXPECT_EQ(make("de_DE", "Europe/Berlin").shortDate(kFriday), "7. März 2025");
}

TEST(DateTexts, CalendarDatesAreTheDayItselfInEveryZone) {
  // The zones run from UTC-11 to UTC+14; a date turned into midnight UTC and shown as local time
  // would slip to Dec 31 west of UTC.
  for (const char* zone : {"America/Los_Angeles", "Pacific/Kiritimati", "UTC", "Pacific/Pago_Pago"}) {
    EXPECT_EQ(make("en_US", zone).shortCalendarDate(2027, 1, 1), "Jan 1, 2027") << zone;
  }
  EXPECT_EQ(make("en_GB", "Europe/London").shortCalendarDate(2024, 2, 29), "29 Feb 2024");
}

TEST(DateTexts, UnknownTimeZoneIsRefused) {
  const auto texts = DateTexts::create("en_US", "Mars/Olympus_Mons");
  ASSERT_FALSE(texts.has_value());
  EXPECT_EQ(texts.error(), "unknown time zone: Mars/Olympus_Mons");
}

TEST(DateTexts, UserDefaultsAreAvailable) {
  const auto texts = DateTexts::forUser();
  ASSERT_TRUE(texts.has_value()) << texts.error();
  // The machine's own locale and zone decide the text, so the test can ask no more than that it is
  // not empty.
  EXPECT_FALSE(texts->lastSync(kFriday).empty());
}

}  // namespace
}  // namespace gbx::ui
