#pragma once
// The plan every account of the dev service is on (chosen with --plan), and the
// subscription status record built from it and the account's real uploads.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"

namespace gbx::devservice {

enum class Plan {
  Active,   // "active": uploads allowed up to the limit
  Trial,    // "trialing": a trial ending with the period, a smaller limit
  PastDue,  // "past_due": billing failed; uploads still allowed during the grace period
  Blocked,  // "unpaid": uploads refused
};

[[nodiscard]] std::optional<Plan> parsePlan(std::string_view name);
// The --plan word: "active", "trial", "past_due", "blocked".
[[nodiscard]] std::string_view planWord(Plan plan);
// Uploads allowed per period when --limit is not given.
[[nodiscard]] int defaultUploadLimit(Plan plan);

struct Standing {
  Plan plan = Plan::Active;
  int limit = 0;  // uploads per period
  int used = 0;   // uploads received in the period
};

// Whether the service accepts one more upload.
[[nodiscard]] bool canUpload(const Standing& standing);

// The answer of GET /api/subscription/status: {email, subscription, features},
// for the calendar month (UTC) that holds nowMs.
[[nodiscard]] Json subscriptionStatus(const Standing& standing, const std::string& email, std::int64_t nowMs);

}  // namespace gbx::devservice
