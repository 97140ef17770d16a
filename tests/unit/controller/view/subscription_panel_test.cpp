// The account panel's rows for each of its cases, on the real page's elements.
#include <gtest/gtest.h>

#include "unit/controller/view/render_fixture.hpp"

namespace gbx::ui {
namespace {

// One row of the table: an edit that puts the app into some state, and the texts and tones that
// ShowsItsCase expects the panel to show for it.
struct PanelCase {
  // Also becomes the end of the test's name, through the lambda that closes the table, so it must
  // be unique and hold only letters, digits and underscores.
  const char* name;
  std::function<void(AppState&)> state;
  const char* summary;
  const char* badge;
  // The ending of the badge's tone class, such as "warn" for "subscription-status-badge--warn". It
  // has to be one of the four words ShowsItsCase loops over; with another word the loop would
  // merely expect all four classes to be absent.
  const char* tone;
  std::vector<std::string> metrics;                        // plan, usage, period, API access
  // Kept in the order of the page. An empty tone stands for a note that has no
  // "subscription-note--" class.
  std::vector<std::pair<std::string, std::string>> notes;  // (tone, text)
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// PanelCase. Without it a failed case would be printed as raw bytes.
void PrintTo(const PanelCase& c, std::ostream* out) {
  *out << c.name;
}

// A healthy baseline that cases take and then bend field by field. Its numbers agree (12 of 500 is
// 2.4%, which leaves 488), but nothing ties them together: a case that raises usage_percentage to
// 85 still expects "12/500 used".
Json activeRecord() {
  return Json{{"status", "active"},
              {"can_upload", true},
              {"plan_name", "Pro"},
              {"screenshots_used", 12},
              {"screenshot_limit", 500},
              {"screenshots_remaining", 488},
              {"is_unlimited", false},
              {"usage_percentage", 2.4},
              {"is_trial", false},
              {"current_period_start", "2025-03-01"},
              {"current_period_end", "2025-04-01"}};
}

// Leaves the error, the loading flag and the features untouched, which is why cases that set no
// features expect "Unavailable" for API access.
void signedInWith(AppState& s, Json record) {
  s.isAuthenticated = true;
  s.authChecked = true;
  s.subscription = std::move(record);
}

// GoogleTest builds a new fixture object for each case, so changes to its members do not carry
// over from one case to the next.
class SubscriptionPanel : public RenderFixture, public ::testing::WithParamInterface<PanelCase> {};

TEST_P(SubscriptionPanel, ShowsItsCase) {
  const PanelCase& c = GetParam();
  set(c.state);
  EXPECT_EQ(dom.text("subscription-summary"), c.summary);
  EXPECT_EQ(dom.text("subscription-status-badge"), c.badge);
  // Checks all four tones and not just the expected one: for "ok" the other three classes must be
  // absent, so an old tone left beside the right one fails.
  for (const char* tone : {"neutral", "ok", "warn", "danger"}) {
    EXPECT_EQ(dom.hasClass("subscription-status-badge", std::string("subscription-status-badge--") + tone),
              std::string(tone) == c.tone)
        << tone;
  }
  // The tone class comes in addition to the base class and must not replace it.
  EXPECT_TRUE(dom.hasClass("subscription-status-badge", "subscription-status-badge"));
  EXPECT_EQ((std::vector<std::string>{dom.text("subscription-plan"), dom.text("subscription-usage"),
                                      dom.text("subscription-period"), dom.text("subscription-api-access")}),
            c.metrics);
  // Rebuilds the notes as (tone, text) pairs in child order, so the one comparison at the end
  // covers tone, text, number and order.
  std::vector<std::pair<std::string, std::string>> notes;
  for (const Json& note : dom.children("subscription-notes")) {
    std::string tone;
    // A note without "classes" falls back to an empty array, skips the loop and keeps the empty
    // tone.
    for (const auto& cls : note.value("classes", Json::array())) {
      const std::string name = cls.get<std::string>();
      if (name.starts_with("subscription-note--")) {
        // Cuts off the prefix, so "subscription-note--warn" leaves "warn".
        tone = name.substr(std::string("subscription-note--").size());
      }
    }
    EXPECT_EQ(note["tag"], "p");
    notes.emplace_back(tone, note.value("text", ""));
  }
  EXPECT_EQ(notes, c.notes);
}

// The four metrics of a panel with no usable record: signed out, loading, failed, missing or of
// the wrong shape.
const std::vector<std::string> kDashes = {"-", "-", "-", "-"};

INSTANTIATE_TEST_SUITE_P(
    Cases, SubscriptionPanel,
    ::testing::Values(PanelCase{"SignedOut",
                                [](AppState&) {},
                                "Sign in to load your plan and upload allowance.",
                                "Signed out",
                                "neutral",
                                kDashes,
                                {{"", "Sign in to check subscription details before uploading."}}},
                      PanelCase{"Loading",
                                [](AppState& s) {
                                  s.isAuthenticated = true;
                                  // This flag alone separates the case from NoRecord, which sets
                                  // nothing but isAuthenticated.
                                  s.subscriptionLoading = true;
                                },
                                "Checking your plan and usage...",
                                "Loading",
                                "neutral",
                                kDashes,
                                {{"", "Subscription details are loading."}}},
                      PanelCase{"Failed",
                                [](AppState& s) {
                                  s.isAuthenticated = true;
                                  // With no record to fall back on, the error decides the whole
                                  // panel: the badge reads "Unavailable" and the text appears
                                  // unchanged as a danger note.
                                  s.subscriptionError = "Subscription status failed (500): {}";
                                },
                                "We could not load subscription details right now.",
                                "Unavailable",
                                "neutral",
                                kDashes,
                                {{"danger", "Subscription status failed (500): {}"}}},
                      PanelCase{"NoRecord",
                                [](AppState& s) { s.isAuthenticated = true; },
                                "No subscription data is available yet.",
                                "Unknown",
                                "neutral",
                                kDashes,
                                {}},
                      PanelCase{"Active",
                                [](AppState& s) {
                                  signedInWith(s, activeRecord());
                                  // Follows the status in the summary; without it, a record that
                                  // is not a trial gives the bare status.
                                  s.subscriptionEmail = "ada@example.com";
                                  s.subscriptionFeatures = Json{{"api_access", true}};
                                },
                                "Active · ada@example.com",
                                "Active",
                                "ok",
                                {"Pro", "12/500 used", "Mar 1, 2025 - Apr 1, 2025", "Enabled"},
                                {{"", "Remaining uploads this period: 488"}}},
                      PanelCase{"PastDueTrialCancellingNearlyFullWithAnError",
                                [](AppState& s) {
                                  Json r = activeRecord();
                                  // Gives the warn tone even though can_upload is still true in
                                  // the baseline.
                                  r["status"] = "past_due";
                                  r["is_trial"] = true;
                                  r["trial_ends_at"] = "2025-03-20";
                                  // Carries no date of its own: the note takes current_period_end,
                                  // hence "Apr 1, 2025".
                                  r["cancel_at_period_end"] = true;
                                  // Sits exactly on the limit: 85 brings the warning, while 84.9
                                  // in a later case does not.
                                  r["usage_percentage"] = 85;
                                  // A negative remainder is shown as 0.
                                  r["screenshots_remaining"] = -3;
                                  signedInWith(s, r);
                                  // Since a record is present, the error no longer replaces the
                                  // panel. It becomes the last note, with tone warn and a "Last
                                  // refresh issue" prefix.
                                  s.subscriptionError = "Network down";
                                },
                                "Past Due · trial",
                                "Past Due",
                                "warn",
                                {"Pro", "12/500 used", "Mar 1, 2025 - Apr 1, 2025", "Unavailable"},
                                {{"", "Remaining uploads this period: 0"},
                                 {"warn", "Trial ends Mar 20, 2025."},
                                 {"warn", "Cancellation is scheduled for Apr 1, 2025."},
                                 {"warn", "You have used 85% of this period's upload allowance."},
                                 {"warn", "Last refresh issue: Network down"}}},
                      PanelCase{"BlockedUnlimitedWithOnlyABillingCycle",
                                [](AppState& s) {
                                  Json r = activeRecord();
                                  // An explicit false turns the badge to danger although the
                                  // status is still "active", and adds the note on blocked
                                  // uploads.
                                  r["can_upload"] = false;
                                  // Overrides the limit of 500 and the remainder of 488 that are
                                  // still in the record: both texts say unlimited.
                                  r["is_unlimited"] = true;
                                  // Far above 85, yet no usage warning is expected, because the
                                  // plan is unlimited.
                                  r["usage_percentage"] = 99.5;
                                  r["billing_cycle"] = "monthly";
                                  // With both period dates gone, the period falls back to the
                                  // title-cased billing cycle, "Monthly".
                                  r.erase("current_period_start");
                                  r.erase("current_period_end");
                                  signedInWith(s, r);
                                },
                                "Active",
                                "Active",
                                "danger",
                                {"Pro", "12 used · unlimited", "Monthly", "Unavailable"},
                                {{"", "Remaining uploads this period: Unlimited"},
                                 {"danger",
                                  "Uploads are currently blocked for this account until billing is resolved "
                                  "or the plan changes."}}},
                      PanelCase{"NoYesOrNoOnUploadsClaimsNoBlock",
                                [](AppState& s) {
                                  Json r = activeRecord();
                                  // A missing permission is not a refusal: the tone stays ok and
                                  // no note speaks of a block.
                                  r.erase("can_upload");
                                  // The usage warning is a note only; the badge keeps its ok tone.
                                  r["usage_percentage"] = 90;
                                  signedInWith(s, r);
                                },
                                "Active",
                                "Active",
                                "ok",
                                {"Pro", "12/500 used", "Mar 1, 2025 - Apr 1, 2025", "Unavailable"},
                                {{"", "Remaining uploads this period: 488"},
                                 {"warn", "You have used 90% of this period's upload allowance."}}},
                      PanelCase{"UploadsAnsweredWithTextClaimsNoBlock",
                                [](AppState& s) {
                                  Json r = activeRecord();
                                  // Text is not a boolean, so this counts as unstated and not as a
                                  // refusal.
                                  r["can_upload"] = "false";
                                  signedInWith(s, r);
                                },
                                "Active",
                                "Active",
                                "ok",
                                {"Pro", "12/500 used", "Mar 1, 2025 - Apr 1, 2025", "Unavailable"},
                                {{"", "Remaining uploads this period: 488"}}},
                      PanelCase{"UsageJustBelowTheWarning",
                                [](AppState& s) {
                                  Json r = activeRecord();
                                  // Must not be rounded up to 85 before the comparison.
                                  r["usage_percentage"] = 84.9;
                                  // With only the end date left, the period reads "Ends Apr 1,
                                  // 2025" instead of a range.
                                  r.erase("current_period_start");
                                  signedInWith(s, r);
                                },
                                "Active",
                                "Active",
                                "ok",
                                {"Pro", "12/500 used", "Ends Apr 1, 2025", "Unavailable"},
                                {{"", "Remaining uploads this period: 488"}}},
                      PanelCase{"RecordOfTheWrongShapeIsNoRecord",
                                [](AppState& s) { signedInWith(s, Json("active")); },
                                "No subscription data is available yet.",
                                "Unknown",
                                "neutral",
                                kDashes,
                                {}}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace gbx::ui
