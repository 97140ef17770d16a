/*
 * Keeps the subscription, its alert and the sign-in reminder up to date in the application state.
 * A refresh takes a number, waits for the service and hands the answer on only if that number is
 * still the newest; applyAnswer then stores it and opens or hides the alert to match. The dialogs
 * are flags and text in the state, which the show and hide methods read before changing. The
 * reminder runs apart from this, on the sign-in state and a monotonic clock.
 */
#include "ui/controller/account/account_panel.hpp"

#include "ui/controller/text/error_message.hpp"
#include "ui/controller/text/short_date.hpp"

namespace gbx::ui {

std::string subscriptionAlertText(const SubscriptionRecord& record, const DateTexts& dates) {
  // With neither a plan name nor a period end, the text starts with "Your plan is", then the
  // status word, and ends after the billing sentence.
  std::string text = record.planName.value_or("Your plan") + " is " + statusWord(record.status) +
                     ". Uploads may be blocked until billing is resolved.";
  if (record.currentPeriodEnd) {
    text += " Current period ends " + formatShortDate(*record.currentPeriodEnd, dates) + ".";
  }
  return text;
}

// The handlers capture this, so the panel must stay alive and in place for as long as the router
// can call them.
AccountPanel::AccountPanel(ControllerContext& ctx, MessageRouter& router) : ctx_(ctx) {
  router.onClick("subscription-alert-close", [this] { hideSubscriptionAlert(); });
  router.onBackdrop("subscription-alert-overlay", [this] { hideSubscriptionAlert(); });
  router.onClick("subscription-alert-manage", [this] {
    hideSubscriptionAlert();
    if (auto opened = ctx_.host.openWebsite(); !opened) {
      ctx_.console.line("could not open the website", OrderedJson{{"error", opened.error()}});
    }
  });
  router.onClick("signin-reminder-close", [this] { hideSignInReminder(); });
  router.onBackdrop("signin-reminder-overlay", [this] { hideSignInReminder(); });
}

void AccountPanel::startRefresh(std::string_view context) {
  // The view is copied into a string that the coroutine owns, since the caller's text may be gone
  // by the time the answer arrives.
  ctx_.start(refreshSubscription(std::string(context)));
}

core::Task<void> AccountPanel::refreshSubscription(std::string context) {
  if (!ctx_.state().isAuthenticated) {
    clearSubscription();
    co_return;
  }
  // If refresh 4 is still waiting when refresh 5 starts, 4 later finds refreshes_ at 5 and drops
  // its result, leaving the loading flag for 5 to clear.
  const std::uint64_t number = ++refreshes_;
  ctx_.setState([](AppState& s) {
    s.subscriptionLoading = true;
    s.subscriptionError.clear();
  });
  Json answer;
  std::exception_ptr failure;
  try {
    answer = co_await ctx_.services.api().getSubscriptionStatus();
  } catch (...) {
    // Kept rather than handled here, so that the check for staleness comes first and an outdated
    // failure is neither shown nor reported.
    failure = std::current_exception();
  }
  // A later refresh, a sign-out or a clear has happened meanwhile: this answer is stale.
  if (number != refreshes_ || !ctx_.state().isAuthenticated) {
    co_return;
  }
  if (failure) {
    const std::string message = errorMessage(failure);
    // Only the flag and the error change: a subscription loaded earlier stays in the state.
    ctx_.setState([&message](AppState& s) {
      s.subscriptionLoading = false;
      s.subscriptionError = message;
    });
    ctx_.report("subscription_status_failed", failure, OrderedJson{{"context", context}});
    co_return;
  }
  applyAnswer(answer, context);
}

void AccountPanel::applyAnswer(const Json& answer, std::string_view context) {
  // Yields null for a key that is absent or not an object, and for an answer that is not an
  // object, so the state holds either an object or null.
  const auto field = [&answer](const char* key) -> Json {
    if (!answer.is_object()) {
      return nullptr;
    }
    const auto it = answer.find(key);
    return it != answer.end() && it->is_object() ? *it : Json(nullptr);
  };
  const Json subscription = field("subscription");
  const Json features = field("features");
  std::string email;
  if (answer.is_object() && answer.contains("email") && answer["email"].is_string()) {
    email = answer["email"].get<std::string>();
  }
  ctx_.setState([&](AppState& s) {
    s.subscriptionLoading = false;
    s.subscriptionError.clear();
    s.subscriptionEmail = email;
    s.subscription = subscription;
    s.subscriptionFeatures = features;
  });
  const auto record = SubscriptionRecord::from(subscription);
  if (record && isSubscriptionBlocked(*record)) {
    showSubscriptionAlert(*record);
    return;
  }
  hideSubscriptionAlert();
  if (context == refresh_context::signIn || context == refresh_context::authChange) {
    lastAlertKey_.clear();
  }
}

void AccountPanel::clearSubscription() {
  // Moving the number on makes a refresh still waiting stale, so its answer cannot bring back what
  // is cleared here.
  ++refreshes_;
  lastAlertKey_.clear();
  hideSubscriptionAlert();
  ctx_.setState([](AppState& s) {
    s.subscriptionLoading = false;
    s.subscriptionError.clear();
    s.subscriptionEmail.clear();
    s.subscription = nullptr;
    s.subscriptionFeatures = nullptr;
  });
}

void AccountPanel::showSubscriptionAlert(const SubscriptionRecord& record) {
  if (!isSubscriptionBlocked(record)) {
    return;
  }
  const std::string key = subscriptionAlertKey(record);
  // Only an open alert with the same key is left alone. A new key replaces the text of an open
  // alert, and a closed alert opens again even for the same key.
  if (key == lastAlertKey_ && ctx_.state().dialogs.subscriptionAlertOpen) {
    return;
  }
  lastAlertKey_ = key;
  const std::string text = subscriptionAlertText(record, ctx_.dates);
  ctx_.setState([&text](AppState& s) {
    s.dialogs.subscriptionAlertText = text;
    s.dialogs.subscriptionAlertOpen = true;
  });
}

void AccountPanel::hideSubscriptionAlert() {
  if (ctx_.state().dialogs.subscriptionAlertOpen) {
    ctx_.setState([](AppState& s) { s.dialogs.subscriptionAlertOpen = false; });
  }
}

void AccountPanel::showSignInReminder(std::string_view reason) {
  const AppState& state = ctx_.state();
  if (!state.authChecked) {
    return;
  }
  if (state.isAuthenticated) {
    hideSignInReminder();
    return;
  }
  // The interval runs from when the reminder was last shown, not from when it was closed. Shown at
  // 100000 ms, it is held back at 129999 and may appear again at 130000. An empty lastReminderAt_
  // lets the first one through.
  const std::int64_t now = ctx_.loop.monotonicMs();
  // While a browser sign-in is under way the reminder would only be in the way.
  if ((lastReminderAt_ && now - *lastReminderAt_ < kReminderInterval.count()) ||
      state.dialogs.signInReminderOpen || state.dialogs.browserSignInWaiting) {
    return;
  }
  lastReminderAt_ = now;
  ctx_.setState([](AppState& s) { s.dialogs.signInReminderOpen = true; });
  if (reason == "startup") {
    ctx_.console.line("showing sign-in reminder on startup");
  }
}

void AccountPanel::hideSignInReminder() {
  if (ctx_.state().dialogs.signInReminderOpen) {
    ctx_.setState([](AppState& s) { s.dialogs.signInReminderOpen = false; });
  }
}

}  // namespace gbx::ui
