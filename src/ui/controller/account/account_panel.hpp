#pragma once
// The account's subscription as the program shows it: the refresh that loads it
// into the state, clearing it, the "Subscription attention needed" alert, and the
// "Sign in required" reminder shown to a signed-out user at most once per 30 s.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/task.hpp"
#include "ui/controller/context/controller_context.hpp"
#include "ui/controller/context/message_router.hpp"
#include "ui/controller/view/subscription_record.hpp"

namespace gbx::ui {

namespace refresh_context {
inline constexpr std::string_view startup = "startup";
inline constexpr std::string_view authChange = "auth-change";
inline constexpr std::string_view signIn = "sign-in";
inline constexpr std::string_view afterUploads = "after-uploads";
}  // namespace refresh_context

class AccountPanel {
 public:
  static constexpr std::chrono::milliseconds kReminderInterval{30'000};

  // Attaches the handlers of the alert's and the reminder's buttons (the
  // reminder's "Sign in" belongs to the sign-in controls).
  AccountPanel(ControllerContext& ctx, MessageRouter& router);

  // Loads the subscription. Only the newest refresh applies its answer, and only
  // while a user is still signed in. Never fails to its caller.
  core::Task<void> refreshSubscription(std::string context);
  // Starts a refresh without waiting for it.
  void startRefresh(std::string_view context);

  // Forgets the subscription (and any refresh under way) and hides the alert.
  void clearSubscription();

  void showSubscriptionAlert(const SubscriptionRecord& record);
  void hideSubscriptionAlert();

  void showSignInReminder(std::string_view reason);
  void hideSignInReminder();

 private:
  void applyAnswer(const Json& answer, std::string_view context);

  ControllerContext& ctx_;
  std::string lastAlertKey_;
  std::optional<std::int64_t> lastReminderAt_;  // monotonic ms
  std::uint64_t refreshes_ = 0;                 // number of the newest refresh
};

// The alert's text for a blocked account.
[[nodiscard]] std::string subscriptionAlertText(const SubscriptionRecord& record, const DateTexts& dates);

}  // namespace gbx::ui
