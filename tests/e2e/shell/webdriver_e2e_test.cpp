// The real program driven through its real page by WebKitWebDriver, on a
// private display and session bus with a home folder of its own.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <string_view>

#include "core/build_config.hpp"
#include "e2e/shell/test_desktop.hpp"
#include "e2e/shell/webdriver_service.hpp"
#include "e2e/shell/webdriver_session.hpp"

namespace gbx::test {
namespace {

// The driver gives a version without a zero last part: "0.1.0" as "0.1".
std::string driverVersion(std::string_view version) {
  std::string text(version);
  if (text.ends_with(".0")) {
    text.resize(text.size() - 2);
  }
  return text;
}

class WebDriverTest : public ::testing::Test {
 protected:
  WebDriverTest() : driver(GBX_WEBKIT_WEBDRIVER, programEnvironment(), desktop.root() / "webdriver.log") {}

  // What the program sees besides the desktop's display, bus and XDG folders.
  EnvOverrides programEnvironment() {
    const auto home = desktop.root() / "home";
    std::filesystem::create_directories(home / "Desktop");
    return {{"HOME", home.string()}};
  }

  TestDesktop desktop;
  WebDriverService driver;
};

void checkPage(const WebDriverSession& page) {
  // The session is the program's own: it names itself to the driver.
  EXPECT_EQ(page.capabilities().value("browserName", ""), "Glimmerbox");
  EXPECT_EQ(page.capabilities().value("browserVersion", ""), driverVersion(config::kVersion));

  EXPECT_EQ(page.title(), "Glimmerbox Desktop");
  EXPECT_EQ(page.execute("return location.href;"), "glimmerbox://localhost/index.html");
  // The program renders into the page ("Signed out" is the markup's own text).
  const PageElement chip = page.byId("auth-chip");
  page.waitUntil(
      [&] {
        return page.execute("return document.getElementById('auth-chip').textContent;") == "Signed Out";
      },
      "the program's text on the chip");
  EXPECT_EQ(page.text(chip), "SIGNED OUT");  // as shown: the stylesheet sets it in capitals
  EXPECT_TRUE(page.displayed(page.byId("view-dashboard")));
  EXPECT_FALSE(page.displayed(page.byId("view-settings")));

  // Signed out at start: the sign-in reminder lies over the page until dismissed.
  page.waitUntil([&] { return page.displayed(page.byId("signin-reminder-overlay")); },
                 "the sign-in reminder");
  page.click(page.byId("signin-reminder-close"));
  page.waitUntil([&] { return !page.displayed(page.byId("signin-reminder-overlay")); },
                 "the reminder to close");

  // A click reaches the page's button as the user's own (trusted) input, and
  // the page's script handles it without an error.
  page.execute(
      "window.gbxClicks = []; window.gbxErrors = [];"
      "window.addEventListener('error', (event) => window.gbxErrors.push(event.message));"
      "document.getElementById('nav-settings-btn').addEventListener('click',"
      "  (event) => window.gbxClicks.push(event.isTrusted));");
  page.click(page.byId("nav-settings-btn"));
  page.waitUntil([&] { return page.execute("return window.gbxClicks.length;") == 1; }, "the click");
  EXPECT_EQ(page.execute("return window.gbxClicks;"), Json::array({true}));
  EXPECT_EQ(page.execute("return window.gbxErrors;"), Json::array());
  // The program answers the click: the settings view is shown.
  page.waitUntil([&] { return page.displayed(page.byId("view-settings")); }, "the settings view");
  EXPECT_FALSE(page.displayed(page.byId("view-dashboard")));

  EXPECT_THROW((void)page.byId("no-such-element"), std::runtime_error);
}

TEST_F(WebDriverTest, DrivesThePageInTheMainWindowAndStartsItAgainForANewSession) {
  {
    WebDriverSession page(driver, GBX_DESKTOP_EXE);
    checkPage(page);
  }
  // Ending the session ends the program; a new session starts it afresh (a restart).
  WebDriverSession again(driver, GBX_DESKTOP_EXE);
  EXPECT_EQ(again.title(), "Glimmerbox Desktop");
}

}  // namespace
}  // namespace gbx::test
