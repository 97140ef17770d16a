// Render rows of the account panel in the settings view: the status badge, the
// summary line, the four metrics and the notes.
#include <algorithm>
#include <array>

#include "ui/controller/text/number_text.hpp"
#include "ui/controller/text/short_date.hpp"
#include "ui/controller/view/element.hpp"
#include "ui/controller/view/render_rows.hpp"
#include "ui/controller/view/subscription_record.hpp"

namespace gbx::ui {
namespace {

// Each render goes through the whole list and switches every tone class on or off, so a tone left
// from an earlier state is cleared. A tone from badgeTone that this list lacks would get no class.
constexpr std::array<const char*, 4> kTones = {"neutral", "ok", "warn", "danger"};
constexpr const char* kNone = "-";

struct Note {
  std::string tone;  // "", "warn" or "danger"
  std::string text;
};

// The texts of one render, filled by panelFor. The four metrics start as a dash, so the states
// without a record set only the summary, badge and notes.
struct Panel {
  std::string summary;
  std::string badge;
  std::string plan = kNone;
  std::string usage = kNone;
  std::string period = kNone;
  std::string apiAccess = kNone;
  std::vector<Note> notes;
};

// Only an absent value gives the placeholder; a present zero is still written as a number.
std::string numberOr(const std::optional<double>& value, const char* absent) {
  return value ? numberText(*value) : absent;
}

// Goes from the most exact answer to the least: both dates, the end alone, the billing cycle, then
// a dash. A start without an end is not shown and falls through to the cycle.
std::string billingPeriod(const SubscriptionRecord& r, const DateTexts& dates) {
  if (r.currentPeriodStart && r.currentPeriodEnd) {
    return formatShortDate(*r.currentPeriodStart, dates) + " - " +
           formatShortDate(*r.currentPeriodEnd, dates);
  }
  if (r.currentPeriodEnd) {
    return "Ends " + formatShortDate(*r.currentPeriodEnd, dates);
  }
  if (r.billingCycle) {
    return titleCase(*r.billingCycle);
  }
  return kNone;
}

std::vector<Note> recordNotes(const SubscriptionRecord& r, const AppState& state, const DateTexts& dates) {
  std::vector<Note> notes;
  // This note is added for any record and comes first. A missing count reads as 0 and a negative
  // one is raised to 0, so -3 remaining shows as 0.
  notes.push_back({"", "Remaining uploads this period: " +
                           (r.isUnlimited ? std::string("Unlimited")
                                          : numberText(std::max(0.0, r.screenshotsRemaining.value_or(0))))});
  if (r.isTrial && r.trialEndsAt) {
    notes.push_back({"warn", "Trial ends " + formatShortDate(*r.trialEndsAt, dates) + "."});
  }
  if (r.cancelAtPeriodEnd && r.currentPeriodEnd) {
    notes.push_back(
        {"warn", "Cancellation is scheduled for " + formatShortDate(*r.currentPeriodEnd, dates) + "."});
  }
  if (uploadsAllowed(r)) {
    // The limit is inclusive: 85 gives the note and 84.9 does not. A blocked account gets the
    // danger note below instead, so the two do not appear together.
    if (r.usagePercentage && *r.usagePercentage >= 85 && !r.isUnlimited) {
      notes.push_back({"warn", "You have used " + numberText(*r.usagePercentage) +
                                   "% of this period's upload allowance."});
    }
  } else {
    notes.push_back(
        {"danger",
         "Uploads are currently blocked for this account until billing is resolved or the plan changes."});
  }
  // Reached only with a record at hand: a failed refresh adds a warning to the details instead of
  // replacing them.
  if (!state.subscriptionError.empty()) {
    notes.push_back({"warn", "Last refresh issue: " + state.subscriptionError});
  }
  return notes;
}

// The order of the checks decides which state wins. Signed out comes first, even when a record is
// still held. Loading and error take over the panel only without a record, so a refresh leaves
// known details in place, and loading hides an earlier error while both are set.
Panel panelFor(const AppState& state, const std::optional<SubscriptionRecord>& record,
               const DateTexts& dates) {
  if (!state.isAuthenticated) {
    return {.summary = "Sign in to load your plan and upload allowance.",
            .badge = "Signed out",
            .notes = {{"", "Sign in to check subscription details before uploading."}}};
  }
  if (state.subscriptionLoading && !record) {
    return {.summary = "Checking your plan and usage...",
            .badge = "Loading",
            .notes = {{"", "Subscription details are loading."}}};
  }
  if (!state.subscriptionError.empty() && !record) {
    return {.summary = "We could not load subscription details right now.",
            .badge = "Unavailable",
            .notes = {{"danger", state.subscriptionError}}};
  }
  if (!record) {
    return {.summary = "No subscription data is available yet.", .badge = "Unknown", .notes = {}};
  }
  const SubscriptionRecord& r = *record;
  Panel panel;
  panel.summary = titleCase(r.status);
  if (!state.subscriptionEmail.empty()) {
    panel.summary += " · " + state.subscriptionEmail;
  }
  if (r.isTrial) {
    panel.summary += " · trial";
  }
  panel.badge = titleCase(r.status);
  panel.plan = r.planName.value_or(kNone);
  // With 12 used of a limit of 50 this reads 12/50 used; without a known limit it reads 12/- used.
  panel.usage = r.isUnlimited
                    ? numberOr(r.screenshotsUsed, kNone) + " used · unlimited"
                    : numberOr(r.screenshotsUsed, kNone) + "/" + numberOr(r.screenshotLimit, kNone) + " used";
  panel.period = billingPeriod(r, dates);
  const auto api = state.subscriptionFeatures.is_object() ? state.subscriptionFeatures.find("api_access")
                                                          : state.subscriptionFeatures.end();
  // Only a JSON true counts as enabled. A missing key, a text such as "true", or a features value
  // that is not an object gives Unavailable.
  const bool apiEnabled = state.subscriptionFeatures.is_object() && api != state.subscriptionFeatures.end() &&
                          api->is_boolean() && api->get<bool>();
  panel.apiAccess = apiEnabled ? "Enabled" : "Unavailable";
  panel.notes = recordNotes(r, state, dates);
  return panel;
}

}  // namespace

void renderSubscriptionRows(const AppState& state, PatchWriter& out, const DateTexts& dates) {
  const auto record = SubscriptionRecord::from(state.subscription);
  const std::string tone = record ? badgeTone(record->status, uploadsAllowed(*record)) : badgeTone("", false);
  for (const char* t : kTones) {
    out.classOn("subscription-status-badge", std::string("subscription-status-badge--") + t, tone == t);
  }

  const Panel panel = panelFor(state, record, dates);
  out.text("subscription-summary", panel.summary);
  out.text("subscription-status-badge", panel.badge);
  out.text("subscription-plan", panel.plan);
  out.text("subscription-usage", panel.usage);
  out.text("subscription-period", panel.period);
  out.text("subscription-api-access", panel.apiAccess);
  Json notes = Json::array();
  for (const Note& note : panel.notes) {
    Element p("p");
    p.cls("subscription-note");
    // An empty tone is skipped, since it would add a class name ending in bare dashes.
    if (!note.tone.empty()) {
      p.cls("subscription-note--" + note.tone);
    }
    notes.push_back(p.text(note.text));
  }
  out.children("subscription-notes", std::move(notes));
}

}  // namespace gbx::ui
