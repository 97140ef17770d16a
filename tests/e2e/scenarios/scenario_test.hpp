#pragma once
// One end-to-end scenario's world: a private desktop (Xvfb, session bus, XDG
// folders), a home folder with a Desktop, the dev service on free loopback
// ports over a data folder of its own, and WebKitWebDriver, which starts the
// real program (pointed at that service) and drives its page as a person
// would. restart() ends the program and starts it again over the same files.
// The program's API requests may go through a FaultProxy that a test scripts.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "dev-service/service/dev_service.hpp"
#include "e2e/shell/test_desktop.hpp"
#include "e2e/shell/webdriver_service.hpp"
#include "e2e/shell/webdriver_session.hpp"
#include "support/fault_proxy.hpp"

namespace gbx::test {

class ScenarioTest : public ::testing::Test {
 protected:
  enum class ApiRoute { direct, throughProxy };
  explicit ScenarioTest(devservice::Plan plan = devservice::Plan::Active, ApiRoute route = ApiRoute::direct);
  ~ScenarioTest() override;

  // Starts the program through the driver and waits for its page to load.
  const WebDriverSession& start();
  // Ends the program (the driver's session) and starts it again over the same files.
  const WebDriverSession& restart();
  // The page of the running program.
  [[nodiscard]] const WebDriverSession& page() const;

  // ---- The page, as the program rendered it
  // An element's text as set (textContent), shown or not.
  [[nodiscard]] std::string textOf(std::string_view id) const;
  [[nodiscard]] bool shown(std::string_view id) const;
  [[nodiscard]] bool checked(std::string_view id) const;
  void click(std::string_view id) const;
  // Polls check until it holds (30 s at most), then fails the test naming what.
  void waitUntil(const std::function<bool()>& check, std::string_view what) const;
  void waitForText(std::string_view id, std::string_view text) const;
  void waitUntilShown(std::string_view id) const;
  void waitUntilHidden(std::string_view id) const;

  // ---- What a person does
  // Closes the sign-in reminder that lies over the page of a signed-out start.
  void dismissSignInReminder() const;
  // Opens the email dialog (when closed), fills both fields and clicks "Sign in"
  // (or, with pressEnter, presses Enter in the password field).
  void submitEmailSignIn(std::string_view email, std::string_view password, bool pressEnter = false) const;
  // From a signed-out start: the reminder closed, signed in with the demo
  // account, and the chip saying so.
  void signInAsDemo() const;
  void showSettings() const;
  void showDashboard() const;
  // Settings, "Start watcher" unless it already runs (as after a fresh install's
  // first sign-in), and back to the dashboard once it runs.
  void startWatcher() const;

  // ---- Files
  [[nodiscard]] std::filesystem::path desktopFolder() const { return home_ / "Desktop"; }
  // The program's data folder ($XDG_DATA_HOME/<app id>).
  [[nodiscard]] std::filesystem::path programDataFolder() const;
  // One of the program's JSON files, parsed; null when it is missing or unreadable.
  [[nodiscard]] Json programFile(std::string_view name) const;
  // The upload history's entry for a file; an empty object while there is none
  // (the file may be written at any moment: callers poll it).
  [[nodiscard]] Json ledgerEntry(const std::filesystem::path& file) const;

  // ---- The dev service
  [[nodiscard]] const devservice::DevService& service() const { return service_; }
  // The proxy between the program and the service's API (ApiRoute::throughProxy only).
  [[nodiscard]] FaultProxy& apiProxy() const;
  // What the service stored of each upload it received, oldest first.
  [[nodiscard]] std::vector<Json> receivedUploads() const;
  // The service's gallery page, as a person opens it.
  [[nodiscard]] std::string galleryPage() const;
  // The service's request log: one line per request.
  [[nodiscard]] std::string serviceLog() const;

  // What the driver and the program wrote to standard error.
  [[nodiscard]] std::string programLog() const { return driver_.log(); }
  // The tokens and PKCE verifiers the program's secrets file holds now.
  [[nodiscard]] std::vector<std::string> storedSecrets() const;
  // Fails the test for each of secrets found in what the program wrote to
  // standard error (its console lines among it).
  void expectNotWrittenOut(const std::vector<std::string>& secrets) const;
  [[nodiscard]] const TestDesktop& desktop() const { return desktop_; }

 private:
  TestDesktop desktop_;
  std::filesystem::path home_;
  std::filesystem::path serviceLogPath_;
  std::ofstream serviceLogFile_;
  devservice::DevService service_;
  std::unique_ptr<FaultProxy> apiProxy_;
  WebDriverService driver_;
  std::unique_ptr<WebDriverSession> session_;
};

}  // namespace gbx::test
