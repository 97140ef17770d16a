// Escape closes each of the page's five dialogs, as a click on its backdrop does.
#include <gtest/gtest.h>

#include <functional>

#include "integration/controller/controller_rig.hpp"

namespace gbx::test {
namespace {

// One table row per dialog holds its overlay's element id, a function that opens it in the state
// and one that reads it back. Two dialogs have no flag: a pending path or a preview source being
// set is what opens them.
TEST(DialogKeys, EscapeClosesEveryDialog) {
  struct Case {
    const char* overlay;
    std::function<void(ui::Dialogs&)> open;
    std::function<bool(const ui::Dialogs&)> isOpen;
  };
  const Case cases[] = {
      {"email-signin-overlay", [](ui::Dialogs& d) { d.emailSignInOpen = true; },
       [](const ui::Dialogs& d) { return d.emailSignInOpen; }},
      {"signin-reminder-overlay", [](ui::Dialogs& d) { d.signInReminderOpen = true; },
       [](const ui::Dialogs& d) { return d.signInReminderOpen; }},
      {"subscription-alert-overlay", [](ui::Dialogs& d) { d.subscriptionAlertOpen = true; },
       [](const ui::Dialogs& d) { return d.subscriptionAlertOpen; }},
      {"ignore-confirm-overlay",
       [](ui::Dialogs& d) { d.pendingRemovePath = "/home/ada/Desktop/Screenshot 1.png"; },
       [](const ui::Dialogs& d) { return d.pendingRemovePath.has_value(); }},
      {"image-preview-overlay", [](ui::Dialogs& d) { d.previewSource = "glimmerbox://localhost/preview/1"; },
       [](const ui::Dialogs& d) { return d.previewSource.has_value(); }},
  };
  for (const Case& c : cases) {
    ControllerRig rig;
    rig.start();
    // Clears dialogs the start itself may have raised, such as the sign-in reminder, so that the
    // case's own dialog is the one Escape meets.
    rig.store.setState([](ui::AppState& s) { s.dialogs = ui::Dialogs{}; });
    rig.store.setState([&](ui::AppState& s) { c.open(s.dialogs); });
    // Without this check a dialog that failed to open would pass both expectations below.
    ASSERT_TRUE(rig.dom.visible(c.overlay)) << c.overlay;

    rig.dom.send({{"type", "escape"}, {"id", c.overlay}});
    rig.settle();
    EXPECT_FALSE(c.isOpen(rig.state().dialogs)) << c.overlay;
    EXPECT_FALSE(rig.dom.visible(c.overlay)) << c.overlay;
  }
}

}  // namespace
}  // namespace gbx::test
