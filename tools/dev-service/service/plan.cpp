/*
 * Turns a plan and its usage into what the service answers: the plan's word, its default limit,
 * whether an upload is allowed and the subscription JSON. The status takes can_upload from
 * canUpload, so it follows the same rule as any other caller of that function.
 */
#include "dev-service/service/plan.hpp"

#include <algorithm>
#include <cmath>

#include "dev-service/service/time_text.hpp"

namespace gbx::devservice {

// Compares with planWord, so the spelling must match exactly: "past_due" is found, "Past_Due" is
// not. A new plan has to be added to this list as well as to the switch.
std::optional<Plan> parsePlan(std::string_view name) {
  for (const Plan plan : {Plan::Active, Plan::Trial, Plan::PastDue, Plan::Blocked}) {
    if (planWord(plan) == name) {
      return plan;
    }
  }
  return std::nullopt;
}

std::string_view planWord(Plan plan) {
  switch (plan) {
    case Plan::Active:
      return "active";
    case Plan::Trial:
      return "trial";
    case Plan::PastDue:
      return "past_due";
    case Plan::Blocked:
      return "blocked";
  }
  // None of the four plans gets here; this covers a value cast from outside the enum.
  return "active";
}

int defaultUploadLimit(Plan plan) {
  return plan == Plan::Trial ? 10 : 100;
}

// With a limit of 100, an upload is allowed at 99 used and refused at 100. PastDue does not block
// uploads.
bool canUpload(const Standing& standing) {
  return standing.plan != Plan::Blocked && standing.used < standing.limit;
}

Json subscriptionStatus(const Standing& standing, const std::string& email, std::int64_t nowMs) {
  const Period period = monthOf(nowMs);
  const bool trial = standing.plan == Plan::Trial;
  const char* status = standing.plan == Plan::Trial     ? "trialing"
                       : standing.plan == Plan::PastDue ? "past_due"
                       : standing.plan == Plan::Blocked ? "unpaid"
                                                        : "active";
  // Rounded to one decimal: 1 of 3 gives 333.3, rounded to 333, then 33.3. A limit of 0 or less
  // counts as used up, which also avoids dividing by zero.
  const double percentage =
      standing.limit <= 0 ? 100.0 : std::round(1000.0 * standing.used / standing.limit) / 10.0;
  // The remaining count stops at 0 when more was used than the limit allows, and a trial ends with
  // the current period.
  Json subscription{{"status", status},
                    {"can_upload", canUpload(standing)},
                    {"plan_name", trial ? "Dev Trial" : "Dev Pro"},
                    {"screenshots_used", standing.used},
                    {"screenshot_limit", standing.limit},
                    {"screenshots_remaining", std::max(0, standing.limit - standing.used)},
                    {"is_unlimited", false},
                    {"usage_percentage", percentage},
                    {"is_trial", trial},
                    {"trial_ends_at", trial ? Json(isoUtc(period.endMs)) : Json(nullptr)},
                    {"cancel_at_period_end", false},
                    {"current_period_start", isoUtc(period.startMs)},
                    {"current_period_end", isoUtc(period.endMs)},
                    {"billing_cycle", "monthly"}};
  return Json{
      {"email", email},
      {"subscription", std::move(subscription)},
      {"features", {{"api_access", standing.plan == Plan::Active || standing.plan == Plan::PastDue}}}};
}

}  // namespace gbx::devservice
