/*
 * Checks how a subscription's JSON is read and how its values become words, a badge tone, upload
 * rules, an alert key and short dates. SubscriptionRecord::from comes first: it turns JSON into
 * typed fields and treats a value of the wrong type as absent. The upload rule, the blocked rule
 * and the alert key then work on that record. Title casing, tones and dates take plain values, so
 * tables cover them without a record.
 */
#include "ui/controller/view/subscription_record.hpp"

#include <gtest/gtest.h>

#include "ui/controller/text/short_date.hpp"
#include "unit/controller/view/render_fixture.hpp"

namespace gbx::ui {
namespace {

// A run of separators counts as one, and a no-break space is a separator too. Only the first
// character of a word changes, so "ACTIVE" stays as it is. "Unknown" answers empty input alone:
// "_-_" has no words and gives an empty string.
TEST(TitleCase, SplitsAtUnderscoresSpacesAndHyphens) {
  const std::pair<const char*, const char*> cases[] = {
      {"past_due", "Past Due"},
      {"incomplete_expired", "Incomplete Expired"},
      {"monthly", "Monthly"},
      {"ACTIVE", "ACTIVE"},
      {"", "Unknown"},
      {"__a--b  c\u00a0d", "A B C D"},
      {"_-_", ""},
      {"\u00dfe_\u00e9t\u00e9", "SSe \u00c9t\u00e9"},  // full upper-casing of the first character
  };
  for (const auto& [text, titled] : cases) {
    EXPECT_EQ(titleCase(text), titled) << text;
  }
  EXPECT_EQ(statusWord("past_due"), "past due");
  EXPECT_EQ(statusWord(""), "unknown");
}

// An empty status is neutral whatever the permission. Letter case does not matter, "expired" is
// danger even with uploads permitted, and a status without a rule, such as "paused", is neutral.
TEST(BadgeTone, FollowsTheStatusAndTheUploadPermission) {
  struct Case {
    const char* status;
    bool canUpload;
    const char* tone;
  };
  const Case cases[] = {
      {"", false, "neutral"},      {"", true, "neutral"},       {"active", true, "ok"},
      {"ADMIN", true, "ok"},       {"active", false, "danger"}, {"expired", true, "danger"},
      {"past_due", true, "warn"},  {"Trialing", true, "warn"},  {"canceled", true, "warn"},
      {"paused", true, "neutral"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(badgeTone(c.status, c.canUpload), c.tone) << c.status << " " << c.canUpload;
  }
}

// Nothing is converted: "12" does not become 12, nor 1 true. The status falls back to an empty
// string, isUnlimited to false, and the optional fields stay empty.
TEST(SubscriptionRecord, FieldsOfTheWrongTypeCountAsAbsent) {
  const auto record = SubscriptionRecord::from(Json{{"status", 7},
                                                    {"can_upload", "false"},
                                                    {"plan_name", Json::array()},
                                                    {"screenshots_used", "12"},
                                                    {"is_unlimited", 1},
                                                    {"current_period_end", 1700000000}});
  ASSERT_TRUE(record);
  EXPECT_EQ(record->status, "");
  EXPECT_FALSE(record->canUpload.has_value());
  EXPECT_FALSE(record->planName.has_value());
  EXPECT_FALSE(record->screenshotsUsed.has_value());
  EXPECT_FALSE(record->isUnlimited);
  EXPECT_FALSE(record->currentPeriodEnd.has_value());
  // Only a JSON object makes a record; text or null gives none at all, unlike an object whose
  // fields are all unusable.
  EXPECT_FALSE(SubscriptionRecord::from(Json("active")).has_value());
  EXPECT_FALSE(SubscriptionRecord::from(nullptr).has_value());
}

TEST(SubscriptionRecord, OnlyACanUploadOfFalseStopsUploads) {
  // Dereferences without a check, so the argument must be an object; the nested braces below build
  // one.
  const auto of = [](Json fields) { return *SubscriptionRecord::from(fields); };
  EXPECT_TRUE(uploadsAllowed(of({{"can_upload", true}})));
  EXPECT_FALSE(uploadsAllowed(of({{"can_upload", false}})));
  for (const Json& unstated : {Json::object(), Json{{"can_upload", nullptr}}, Json{{"can_upload", "false"}},
                               Json{{"can_upload", 0}}}) {
    EXPECT_TRUE(uploadsAllowed(of(unstated))) << unstated.dump();
  }
}

// Either reason is enough: an explicit false blocks an active account, and a past due status
// blocks in spite of a true, in upper case as well.
TEST(SubscriptionRecord, BlockedRuleAndAlertKey) {
  const auto of = [](Json fields) { return *SubscriptionRecord::from(fields); };
  EXPECT_TRUE(isSubscriptionBlocked(of({{"status", "active"}, {"can_upload", false}})));
  EXPECT_TRUE(isSubscriptionBlocked(of({{"status", "PAST_DUE"}, {"can_upload", true}})));
  EXPECT_FALSE(isSubscriptionBlocked(of({{"status", "active"}, {"can_upload", true}})));
  EXPECT_FALSE(isSubscriptionBlocked(of({{"status", "active"}})));
  EXPECT_FALSE(isSubscriptionBlocked(of({{"status", "active"}, {"can_upload", "false"}})));
  EXPECT_EQ(subscriptionAlertKey(
                of({{"status", "past_due"}, {"current_period_end", "2025-03-31"}, {"can_upload", true}})),
            "past_due:2025-03-31:true");
  // A missing period end leaves its place empty, hence the two colons in a row.
  EXPECT_EQ(subscriptionAlertKey(of({{"status", "unpaid"}, {"can_upload", false}})), "unpaid::false");
}

// A time with an offset is moved to New York: 03:05 UTC on March 8 is 22:05 on March 7. Hour 24
// rolls over to the next day, while hour 25 makes the text unreadable, and such text comes back
// unchanged.
TEST(ShortDate, ReadsIsoDatesAndDateTimes) {
  const auto& dates = newYorkDates();
  struct Case {
    const char* text;
    const char* shown;
  };
  const Case cases[] = {
      {"2025-03-07T21:05:00Z", "Mar 7, 2025"},
      {"2025-03-08T03:05:00+00:00", "Mar 7, 2025"},  // still the 7th in New York
      {"2025-03-08T03:05:00.123456+0000", "Mar 7, 2025"},
      {"2025-03-08 03:05:00+00", "Mar 7, 2025"},
      {"2027-01-01", "Jan 1, 2027"},           // a date is that day everywhere
      {"2027-01-01T00:00:00", "Jan 1, 2027"},  // local time, no offset
      {"2024-12-31T24:00:00", "Jan 1, 2025"},  // the end of the day
      {"2025-02-29", "2025-02-29"},            // no such day: shown as received
      {"soon", "soon"},
      {"2025-03-07T25:00:00Z", "2025-03-07T25:00:00Z"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(formatShortDate(c.text, dates), c.shown) << c.text;
  }
}

}  // namespace
}  // namespace gbx::ui
