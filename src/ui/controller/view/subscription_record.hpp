#pragma once
// The service's subscription record as the account panel and the upload gate
// read it, and the small rules over it: the blocked rule, the badge tone, the
// title-casing of status words and the alert's key. A field of another JSON type
// than the one expected counts as absent, so no record can break a render.
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"

namespace gbx::ui {

struct SubscriptionRecord {
  std::string status;  // "" when absent
  std::optional<bool> canUpload;
  std::optional<std::string> planName;
  std::optional<double> screenshotsUsed;
  std::optional<double> screenshotLimit;
  std::optional<double> screenshotsRemaining;
  bool isUnlimited = false;
  std::optional<double> usagePercentage;
  bool isTrial = false;
  std::optional<std::string> trialEndsAt;
  bool cancelAtPeriodEnd = false;
  std::optional<std::string> currentPeriodStart;
  std::optional<std::string> currentPeriodEnd;
  std::optional<std::string> billingCycle;

  // nullopt when the value is not a JSON object.
  [[nodiscard]] static std::optional<SubscriptionRecord> from(const Json& value);
};

// "past_due" -> "Past Due": pieces split at runs of underscores, white space and
// hyphens, each with its first character upper-cased and the pieces joined by
// single spaces; "" -> "Unknown".
[[nodiscard]] std::string titleCase(std::string_view text);

// The status title-cased and then lower-cased ("past_due" -> "past due").
[[nodiscard]] std::string statusWord(std::string_view status);

// "neutral", "ok", "warn" or "danger" for the status badge.
[[nodiscard]] std::string badgeTone(std::string_view status, bool canUpload);

// Whether the service lets the account upload, the one rule of the upload gate
// and of the panel: only a can_upload of false stops uploads. A record without a
// boolean can_upload says nothing either way, so neither claims a block the
// service did not state (and the service still refuses what it does not take).
[[nodiscard]] bool uploadsAllowed(const SubscriptionRecord& record);

// can_upload false, or a status that means the account is behind on billing.
[[nodiscard]] bool isSubscriptionBlocked(const SubscriptionRecord& record);

// status:current_period_end:can_upload, which tells one alert from the next.
[[nodiscard]] std::string subscriptionAlertKey(const SubscriptionRecord& record);

}  // namespace gbx::ui
