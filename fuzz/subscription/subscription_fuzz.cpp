// The service's subscription answer, as the account panel reads it: the record
// and its features shown in the settings view, and the blocked-account alert.
// Whatever the answer holds, the page takes every patch rendered from it, and
// the texts shown are UTF-8.
#include "core/text.hpp"
#include "harness/strict_page.hpp"
#include "ui/controller/account/account_panel.hpp"
#include "ui/controller/view/renderer.hpp"
#include "ui/controller/view/subscription_record.hpp"

namespace {

using namespace gbx;

const ui::DateTexts& dates() {
  static const ui::DateTexts made = [] {
    auto created = ui::DateTexts::create("en_US", "America/New_York");
    if (!created) {
      fuzz::fail("date formats: " + created.error());
    }
    return std::move(*created);
  }();
  return made;
}

Json objectField(const Json& answer, const char* key) {
  return answer.is_object() && answer.contains(key) && answer[key].is_object() ? answer[key] : Json(nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Json answer = Json::parse(fuzz::asText(data, size), nullptr, /*allow_exceptions=*/false);
  if (answer.is_discarded()) {
    return 0;  // an answer that is not JSON fails before the panel sees it
  }
  ui::AppState state;
  state.authChecked = true;
  state.isAuthenticated = true;
  state.subscription = objectField(answer, "subscription");
  state.subscriptionFeatures = objectField(answer, "features");
  if (answer.is_object() && answer.contains("email") && answer["email"].is_string()) {
    state.subscriptionEmail = answer["email"].get<std::string>();
  }
  if (const auto record = ui::SubscriptionRecord::from(state.subscription)) {
    (void)ui::badgeTone(record->status, ui::uploadsAllowed(*record));
    (void)ui::statusWord(record->status);
    (void)ui::subscriptionAlertKey(*record);
    if (ui::isSubscriptionBlocked(*record)) {
      state.dialogs.subscriptionAlertText = ui::subscriptionAlertText(*record, dates());
      state.dialogs.subscriptionAlertOpen = true;
      fuzz::check(core::isValidUtf8(state.dialogs.subscriptionAlertText), "the alert's text is not UTF-8");
    }
  }
  fuzz::StrictPage page;
  ui::Renderer renderer(page, dates());
  renderer.render(state);
  // The same state again with the panel loading, then signed out: each change renders cleanly.
  state.subscriptionLoading = true;
  state.subscriptionError = "Subscription status failed (500): {}";
  renderer.render(state);
  state.isAuthenticated = false;
  renderer.render(state);
  return 0;
}
