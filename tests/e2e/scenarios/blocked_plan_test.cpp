// A plan that refuses uploads, end to end: signing in shows the subscription
// alert with its text, a new screenshot is not sent, the alert comes back, and
// the upload history says why.
#include "e2e/scenarios/scenario_test.hpp"
#include "e2e/scenarios/screenshot_files.hpp"

namespace gbx::test {
namespace {

class BlockedPlanTest : public ScenarioTest {
 protected:
  BlockedPlanTest() : ScenarioTest(devservice::Plan::Blocked) {}
};

constexpr const char* kAlertStart =
    "Dev Pro is unpaid. Uploads may be blocked until billing is resolved. Current period ends ";

TEST_F(BlockedPlanTest, TheAlertShowsItsTextNothingIsSentAndTheHistorySaysWhy) {
  start();
  signInAsDemo();
  waitUntilShown("subscription-alert-overlay");
  const std::string alert = textOf("subscription-alert-text");
  EXPECT_TRUE(alert.starts_with(kAlertStart) && alert.ends_with(".") &&
              alert.size() > std::string(kAlertStart).size() + 1)
      << alert;
  click("subscription-alert-close");
  waitUntilHidden("subscription-alert-overlay");

  showSettings();
  waitForText("subscription-status-badge", "Unpaid");
  EXPECT_NE(textOf("subscription-notes")
                .find("Uploads are currently blocked for this account until billing is resolved or the plan "
                      "changes."),
            std::string::npos);
  showDashboard();

  startWatcher();
  const auto file = writeScreenshot(desktopFolder(), "Screenshot 2026-12-16 at 12.00.00.png", 0xa64f60);
  // The stopped upload brings the dismissed alert back.
  waitUntilShown("subscription-alert-overlay");
  EXPECT_EQ(textOf("subscription-alert-text"), alert);
  waitUntil([&] { return ledgerEntry(file).value("status", "") == "failed"; }, "the failure in the history");
  EXPECT_EQ(ledgerEntry(file).value("lastError", ""), "upload blocked: subscription unpaid");

  EXPECT_TRUE(receivedUploads().empty());
  // Stopped before any request: the service never saw an upload attempt.
  EXPECT_EQ(serviceLog().find("POST /api/screenshots"), std::string::npos) << serviceLog();
  EXPECT_EQ(textOf("processed-total"), "0");
  EXPECT_TRUE(page().execute("return document.getElementById('upload-progress').hidden;") == true);
}

}  // namespace
}  // namespace gbx::test
