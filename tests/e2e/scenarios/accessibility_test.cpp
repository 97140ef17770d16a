// The page for keyboard and screen-reader users, end to end. axe-core runs inside
// the real page (injected through the driver) and must find no serious or
// critical violation, colour contrast at WCAG AA among its rules: on the
// dashboard signed out and signed in with a queue, in Settings under each plan,
// and in each of the five dialogs. Then sign-in, an upload from the queue and a
// removal are driven with the keyboard alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <utility>

#include "e2e/scenarios/scenario_test.hpp"
#include "e2e/scenarios/screenshot_files.hpp"

namespace gbx::test {
namespace {

using namespace std::chrono_literals;

std::string axeSource() {
  std::ifstream in(GBX_AXE_CORE_JS);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The serious and critical violations axe-core finds in the page as it is now,
// each as "rule: the elements it names".
std::vector<std::string> seriousViolations(const WebDriverSession& page) {
  static const std::string axe = axeSource();
  if (page.execute("return typeof window.axe;") != "object") {
    page.execute(axe + "\n;return true;");
  }
  page.execute(
      "window.gbxAxe = null;"
      "axe.run(document, { resultTypes: ['violations'] }).then((r) => {"
      "  window.gbxAxe = r.violations.filter((v) => v.impact === 'serious' || v.impact === 'critical')"
      "    .map((v) => v.id + ': ' + v.nodes.map((n) => n.target.join(' ')).join(', '));"
      "}, (e) => { window.gbxAxe = ['axe-core failed: ' + e]; });"
      "return true;");
  Json found;
  page.waitUntil(
      [&] {
        found = page.execute("return window.gbxAxe;");
        return found.is_array();
      },
      "axe-core's answer");
  return found.get<std::vector<std::string>>();
}

std::string focusedId(const WebDriverSession& page) {
  return page.execute("const el = document.activeElement; return el && el.id ? el.id : '';")
      .get<std::string>();
}

// Where the focused element stands among the page's elements (the order they are read in).
int focusedPlace(const WebDriverSession& page) {
  return page
      .execute("return Array.prototype.indexOf.call(document.querySelectorAll('*'), document.activeElement);")
      .get<int>();
}

class AccessibilityTest : public ScenarioTest {
 protected:
  explicit AccessibilityTest(devservice::Plan plan = devservice::Plan::Active) : ScenarioTest(plan) {}

  void SetUp() override {
    if (!std::filesystem::exists(GBX_AXE_CORE_JS)) {
      GTEST_SKIP() << "axe-core is not installed at " << GBX_AXE_CORE_JS << " (run scripts/setup)";
    }
  }

  void expectNoSeriousViolations(std::string_view where) {
    EXPECT_EQ(seriousViolations(page()), std::vector<std::string>{}) << where;
  }

  // Presses Tab (or Shift+Tab) until the control with this id has the focus;
  // gives the ids passed on the way.
  std::vector<std::string> tabTo(std::string_view id, bool backwards = false) {
    std::vector<std::string> passed;
    int place = backwards ? std::numeric_limits<int>::max() : -1;
    for (int step = 0; step < 40; ++step) {
      page().pressKeys({backwards ? std::string(keys::kShift) + keys::kTab : std::string(keys::kTab)});
      const std::string now = focusedId(page());
      // Each step goes on in reading order (backwards: against it).
      const int next = focusedPlace(page());
      EXPECT_TRUE(backwards ? next < place : next > place)
          << "Tab went back to " << now << " after " << passed.size();
      place = next;
      if (now == id) {
        return passed;
      }
      passed.push_back(now);
    }
    ADD_FAILURE() << "Tab never reached " << id;
    return passed;
  }

  // Presses Tab until the focused element matches the CSS selector.
  void tabToSelector(const std::string& selector) {
    for (int step = 0; step < 40; ++step) {
      page().pressKeys({keys::kTab});
      if (page().execute("return document.activeElement.matches(arguments[0]);", Json::array({selector})) ==
          true) {
        return;
      }
    }
    ADD_FAILURE() << "Tab never reached " << selector;
  }

  // Whether the focused control shows a focus ring (its own, or its switch's).
  bool focusRingShown() {
    return page().execute(
               "const el = document.activeElement;"
               "const ring = el.matches('.toggle-switch input') ? el.nextElementSibling : el;"
               "const style = getComputedStyle(ring);"
               "return style.outlineStyle !== 'none' && parseFloat(style.outlineWidth) >= 2;") == true;
  }

  // Two screenshots saved before the start, for the review queue: the older, then the newer.
  std::pair<std::filesystem::path, std::filesystem::path> saveTwoOlderScreenshots() {
    const auto now = std::chrono::system_clock::now();
    auto older = writeScreenshot(desktopFolder(), "Screenshot 2026-12-14 at 09.00.00.png", 0xff6e7a);
    auto newer = writeScreenshot(desktopFolder(), "Screenshot 2026-12-14 at 10.00.00.png", 0x43d08d);
    setModifiedTime(older, now - 2h);
    setModifiedTime(newer, now - 1h);
    return {std::move(older), std::move(newer)};
  }
};

TEST_F(AccessibilityTest, TheDashboardAndItsDialogsSignedOutAndSignedIn) {
  const auto [older, newer] = saveTwoOlderScreenshots();
  start();

  waitUntilShown("signin-reminder-overlay");
  expectNoSeriousViolations("the sign-in reminder");
  dismissSignInReminder();
  expectNoSeriousViolations("the dashboard signed out");

  click("signin-email-btn");
  waitUntilShown("email-signin-overlay");
  expectNoSeriousViolations("the email dialog");
  click("email-signin-cancel");
  waitUntilHidden("email-signin-overlay");

  submitEmailSignIn(service().demoAccount().email, service().demoAccount().password);
  waitForText("auth-chip", "Signed In");
  waitUntil([&] { return page().allByCss("#backlog-list .backlog-item").size() == 2; }, "the queue");
  expectNoSeriousViolations("the dashboard signed in with a queue");

  page().click(page().byCss("#backlog-list .backlog-thumb"));
  waitUntilShown("image-preview-overlay");
  expectNoSeriousViolations("the preview");
  click("image-preview-close");
  waitUntilHidden("image-preview-overlay");

  page().click(page().byCss("#backlog-list button.ignore-btn"));
  waitUntilShown("ignore-confirm-overlay");
  expectNoSeriousViolations("the removal confirmation");
  click("ignore-confirm-cancel");
  waitUntilHidden("ignore-confirm-overlay");
}

struct PlanCase {
  devservice::Plan plan;
  const char* name;
  bool alerts;  // the plan shows the subscription alert once signed in
};

class SettingsAccessibilityTest : public AccessibilityTest, public ::testing::WithParamInterface<PlanCase> {
 protected:
  SettingsAccessibilityTest() : AccessibilityTest(GetParam().plan) {}
};

TEST_P(SettingsAccessibilityTest, SettingsAndTheSubscriptionAlert) {
  start();
  signInAsDemo();
  if (GetParam().alerts) {
    waitUntilShown("subscription-alert-overlay");
    expectNoSeriousViolations(std::string(GetParam().name) + ": the subscription alert");
    click("subscription-alert-close");
    waitUntilHidden("subscription-alert-overlay");
  }
  showSettings();
  waitUntil([&] { return textOf("subscription-summary") != "Checking your plan..."; }, "the plan");
  expectNoSeriousViolations(std::string(GetParam().name) + ": settings");
}

INSTANTIATE_TEST_SUITE_P(Plans, SettingsAccessibilityTest,
                         ::testing::Values(PlanCase{devservice::Plan::Active, "active", false},
                                           PlanCase{devservice::Plan::Trial, "trial", false},
                                           PlanCase{devservice::Plan::PastDue, "past_due", true},
                                           PlanCase{devservice::Plan::Blocked, "blocked", true}),
                         [](const auto& plan) { return std::string(plan.param.name); });

TEST_F(AccessibilityTest, SignInAnUploadAndARemovalWithTheKeyboardAlone) {
  const auto [older, newer] = saveTwoOlderScreenshots();
  start();

  // The reminder takes the focus when it opens; Escape closes it.
  waitUntilShown("signin-reminder-overlay");
  waitUntil([&] { return focusedId(page()) == "signin-reminder-close"; }, "the focus in the reminder");
  page().pressKeys({keys::kEscape});
  waitUntilHidden("signin-reminder-overlay");

  // Tab walks the controls in reading order, each with its ring.
  const auto passed = tabTo("signin-email-btn");
  EXPECT_TRUE(focusRingShown());
  ASSERT_FALSE(passed.empty());
  EXPECT_EQ(passed.front(), "nav-dashboard-btn");
  page().pressKeys({keys::kEnter});
  waitUntilShown("email-signin-overlay");
  waitUntil([&] { return focusedId(page()) == "email-signin-input"; }, "the focus in the email field");
  page().typeKeys(service().demoAccount().email);
  page().pressKeys({keys::kTab});
  EXPECT_EQ(focusedId(page()), "password-signin-input");
  page().typeKeys(service().demoAccount().password);
  page().pressKeys({keys::kEnter});
  waitUntilHidden("email-signin-overlay");
  waitForText("auth-chip", "Signed In");
  waitUntil([&] { return page().allByCss("#backlog-list .backlog-item").size() == 2; }, "the queue");

  // Tick the newer screenshot with Space, then upload it with Enter on "Upload selected".
  page().execute("document.activeElement.blur(); return true;");
  tabToSelector("#backlog-list input[type=checkbox][data-path=\"" + newer.string() + "\"]");
  EXPECT_TRUE(focusRingShown());
  page().pressKeys({keys::kSpace});
  waitUntil([&] { return page().execute("return document.activeElement.checked;") == true; }, "the tick");
  tabTo("backlog-upload-btn", true);
  page().pressKeys({keys::kEnter});
  waitForText("processed-total", "1");
  waitUntil([&] { return page().allByCss("#backlog-list .backlog-item").size() == 1; },
            "the upload to leave");

  // Remove the other: Escape first gives the focus back to its Remove button.
  page().execute("document.activeElement.blur(); return true;");
  tabToSelector("#backlog-list button.ignore-btn");
  page().pressKeys({keys::kEnter});
  waitUntilShown("ignore-confirm-overlay");
  waitUntil([&] { return focusedId(page()) == "ignore-confirm-cancel"; }, "the focus in the dialog");
  page().pressKeys({keys::kEscape});
  waitUntilHidden("ignore-confirm-overlay");
  EXPECT_EQ(page().execute("return document.activeElement.matches('#backlog-list button.ignore-btn');"),
            true);

  page().pressKeys({keys::kEnter});
  waitUntilShown("ignore-confirm-overlay");
  waitUntil([&] { return focusedId(page()) == "ignore-confirm-cancel"; }, "the focus in the dialog");
  // Tab stays inside the open dialog.
  page().pressKeys({keys::kTab});
  EXPECT_EQ(focusedId(page()), "ignore-confirm-ignore");
  page().pressKeys({keys::kTab});
  EXPECT_EQ(focusedId(page()), "ignore-confirm-cancel");
  page().pressKeys({keys::kTab});
  EXPECT_EQ(focusedId(page()), "ignore-confirm-ignore");
  page().pressKeys({keys::kEnter});
  waitUntilHidden("ignore-confirm-overlay");
  waitUntilShown("backlog-empty");
  waitUntil([&] { return ledgerEntry(older).value("status", "") == "ignored"; },
            "the removal in the history");

  // A preference switch answers Enter as it answers Space.
  showSettings();
  page().execute("document.getElementById('auto-sync-toggle').focus(); return true;");
  page().pressKeys({keys::kEnter});
  waitUntil([&] { return !checked("auto-sync-toggle"); }, "Enter to turn the switch off");
  page().pressKeys({keys::kSpace});
  waitUntil([&] { return checked("auto-sync-toggle"); }, "Space to turn it on again");
}

}  // namespace
}  // namespace gbx::test
