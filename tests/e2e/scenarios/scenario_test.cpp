/*
 * Runs the desktop program against a dev service of its own and gives the scenarios their shared
 * steps and checks. Construction sets up the home folder, the service, an optional proxy before
 * its API and the WebDriver driver; the program itself runs only from start() on, and helpers that
 * need the page throw before that. Clicks, typing and text go through the page, while upload
 * history, stored secrets and received uploads are read from disk, so a scenario can compare what
 * is displayed with what was stored. Unparsable JSON or an absent history entry gives an empty
 * value, which lets those reads be polled with waitUntil().
 */
#include "e2e/scenarios/scenario_test.hpp"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "core/build_config.hpp"

namespace gbx::test {
namespace {

using namespace std::chrono_literals;

// The limit for every waitUntil() here and for reading the gallery's answer; a scenario that needs
// longer calls the page's own waitUntil() with its limit.
constexpr auto kPatience = 30s;
// WebDriver's code for the Enter key.
constexpr std::string_view kEnterKey = "\uE007";

devservice::DevServiceOptions serviceOptions(const std::filesystem::path& dataDir, devservice::Plan plan,
                                             std::ostream& log) {
  devservice::DevServiceOptions options;
  options.dataDir = dataDir;
  options.plan = plan;
  // The program sends the key it was built with; the service must expect that one.
  options.anonKey = std::string(config::kSupabaseAnonKey);
  // Only the address is kept, so the stream must outlive the service that logs to it.
  options.log = &log;
  return options;
}

std::filesystem::path makeHome(const TestDesktop& desktop) {
  auto home = desktop.root() / "home";
  std::filesystem::create_directories(home / "Desktop");
  return home;
}

// What the program sees besides the desktop's display, bus and XDG folders:
// a home of its own and the service's URLs instead of the compiled-in ones.
EnvOverrides programEnvironment(const std::filesystem::path& home, const devservice::DevService& service,
                                const FaultProxy* apiProxy) {
  // Only the API address can lead through the proxy. Sign-in goes straight to the service in both
  // routes, so faults scripted on the proxy do not touch it.
  return {
      {"HOME", home.string()},
      {"GLIMMERBOX_TEST_API_BASE_URL", apiProxy != nullptr ? apiProxy->url() : service.apiUrl()},
      {"GLIMMERBOX_TEST_SUPABASE_URL", service.authUrl()},
      // Loopback requests never go through a proxy the machine may name.
      {"no_proxy", "127.0.0.1,localhost"},
      {"NO_PROXY", "127.0.0.1,localhost"},
      {"GTK_USE_PORTAL", std::nullopt},
  };
}

Json parsedFile(const std::filesystem::path& path) {
  const std::string text = readText(path);
  // Parsing without exceptions: an empty or half-written file is discarded and comes back as null,
  // so a poll can simply try again.
  const Json json = Json::parse(text, nullptr, false);
  return json.is_discarded() ? Json() : json;
}

// Inside a script: the element's text, with the id passed as an argument.
constexpr const char* kTextScript =
    "const el = document.getElementById(arguments[0]); return el ? el.textContent : null;";

// Rendered, with no hidden flag or display:none on it or above it, and not made
// invisible by CSS.
constexpr const char* kShownScript =
    "const el = document.getElementById(arguments[0]);"
    "if (!el) return null;"
    "if (typeof el.checkVisibility === 'function')"
    "  return el.checkVisibility({ checkOpacity: true, checkVisibilityCSS: true });"
    "return el.getClientRects().length > 0 && getComputedStyle(el).visibility === 'visible';";

}  // namespace

// Each initializer uses members set up before it: the service needs the open log, the proxy the
// service's port, the driver's environment all of them. C++ follows the order of declaration in
// the class, not this list, so the declarations must keep the same order.
ScenarioTest::ScenarioTest(devservice::Plan plan, ApiRoute route)
    : home_(makeHome(desktop_)),
      serviceLogPath_(desktop_.root() / "dev-service.log"),
      serviceLogFile_(serviceLogPath_),
      service_(serviceOptions(desktop_.root() / "dev-service", plan, serviceLogFile_)),
      apiProxy_(route == ApiRoute::throughProxy ? std::make_unique<FaultProxy>(service_.apiPort()) : nullptr),
      driver_(GBX_WEBKIT_WEBDRIVER, programEnvironment(home_, service_, apiProxy_.get()),
              desktop_.root() / "webdriver.log") {}

ScenarioTest::~ScenarioTest() {
  // The program first, while the service it talks to still answers.
  session_.reset();
}

FaultProxy& ScenarioTest::apiProxy() const {
  // Set only for scenarios constructed with ApiRoute::throughProxy.
  if (!apiProxy_) {
    throw std::logic_error("this scenario talks to the service directly");
  }
  return *apiProxy_;
}

const WebDriverSession& ScenarioTest::start() {
  session_ = std::make_unique<WebDriverSession>(driver_, GBX_DESKTOP_EXE);
  return *session_;
}

const WebDriverSession& ScenarioTest::restart() {
  // Ended first because the assignment in start() would create the new session before destroying
  // the old one, leaving two programs on the same home folder for a while.
  session_.reset();
  return start();
}

const WebDriverSession& ScenarioTest::page() const {
  if (!session_) {
    throw std::logic_error("the program is not running: call start() first");
  }
  return *session_;
}

std::string ScenarioTest::textOf(std::string_view id) const {
  const Json text = page().execute(kTextScript, Json::array({std::string(id)}));
  // The script returns null for an unknown id, which keeps a missing element apart from one whose
  // text is empty.
  if (!text.is_string()) {
    throw std::runtime_error("the page has no element " + std::string(id));
  }
  return text.get<std::string>();
}

bool ScenarioTest::shown(std::string_view id) const {
  // Not the driver's "displayed": it takes an element that clips its overflow
  // and holds only text (the signed-in line) for hidden while it is on screen.
  const Json visible = page().execute(kShownScript, Json::array({std::string(id)}));
  // A missing element is an error, not a hidden one; otherwise a mistyped id would satisfy
  // waitUntilHidden() at once.
  if (!visible.is_boolean()) {
    throw std::runtime_error("the page has no element " + std::string(id));
  }
  return visible.get<bool>();
}

bool ScenarioTest::checked(std::string_view id) const {
  return page().execute("return document.getElementById(arguments[0]).checked;",
                        Json::array({std::string(id)})) == true;
}

void ScenarioTest::click(std::string_view id) const {
  page().click(page().byId(id));
}

void ScenarioTest::waitUntil(const std::function<bool()>& check, std::string_view what) const {
  page().waitUntil(check, what, kPatience);
}

void ScenarioTest::waitForText(std::string_view id, std::string_view text) const {
  std::string seen;
  try {
    waitUntil(
        [&] {
          // Kept outside the lambda so that the failure message can quote the last text read; it
          // stays empty if no read succeeded.
          seen = textOf(id);
          return seen == text;
        },
        std::string(id) + " to read \"" + std::string(text) + "\"");
  } catch (const std::runtime_error& e) {
    throw std::runtime_error(std::string(id) + " still reads \"" + seen + "\"; " + e.what());
  }
}

void ScenarioTest::waitUntilShown(std::string_view id) const {
  waitUntil([&] { return shown(id); }, std::string(id) + " to be shown");
}

void ScenarioTest::waitUntilHidden(std::string_view id) const {
  waitUntil([&] { return !shown(id); }, std::string(id) + " to be hidden");
}

void ScenarioTest::dismissSignInReminder() const {
  // The reminder must appear: a start that does not bring it up fails here by timeout.
  waitUntilShown("signin-reminder-overlay");
  click("signin-reminder-close");
  waitUntilHidden("signin-reminder-overlay");
}

void ScenarioTest::submitEmailSignIn(std::string_view email, std::string_view password,
                                     bool pressEnter) const {
  // The form may still be open from an earlier attempt, so it is opened only when needed, and both
  // fields are cleared before typing. The outcome is not awaited, which lets callers test refused
  // sign-ins too.
  if (!shown("email-signin-overlay")) {
    click("signin-email-btn");
    waitUntilShown("email-signin-overlay");
  }
  const PageElement emailField = page().byId("email-signin-input");
  page().clear(emailField);
  page().type(emailField, email);
  const PageElement passwordField = page().byId("password-signin-input");
  page().clear(passwordField);
  page().type(passwordField, password);
  if (pressEnter) {
    page().type(passwordField, kEnterKey);
  } else {
    click("email-signin-submit");
  }
}

void ScenarioTest::signInAsDemo() const {
  dismissSignInReminder();
  submitEmailSignIn(service_.demoAccount().email, service_.demoAccount().password);
  waitUntilHidden("email-signin-overlay");
  waitForText("auth-chip", "Signed In");
}

void ScenarioTest::showSettings() const {
  click("nav-settings-btn");
  waitUntilShown("view-settings");
}

void ScenarioTest::showDashboard() const {
  click("nav-dashboard-btn");
  waitUntilShown("view-dashboard");
}

void ScenarioTest::startWatcher() const {
  showSettings();
  // The first sign-in of a fresh install starts the watcher by itself; clicking
  // then would stop it.
  const auto settled = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  // Polls every 50 ms for up to 2 s and leaves early once the button offers to stop the watcher.
  while (textOf("watcher-btn") != "Stop watcher" && std::chrono::steady_clock::now() < settled) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (textOf("watcher-btn") != "Stop watcher") {
    click("watcher-btn");
  }
  waitForText("watcher-btn", "Stop watcher");
  waitForText("watcher-summary", "Active");
  showDashboard();
}

std::filesystem::path ScenarioTest::programDataFolder() const {
  return desktop_.root() / "data" / std::string(config::kAppId);
}

Json ScenarioTest::programFile(std::string_view name) const {
  return parsedFile(programDataFolder() / name);
}

namespace {

// Token and verifier values anywhere in a secrets file, also inside values that
// hold JSON text of their own.
void collectSecrets(const Json& value, std::vector<std::string>& into) {
  if (value.is_string()) {
    // A stored value can itself be JSON text: for {"a": "{\"access_token\":\"abc\"}"} the inner
    // object is parsed and "abc" collected. Plain text and bare numbers are not structured, so
    // they end here.
    const Json inner = Json::parse(value.get<std::string>(), nullptr, false);
    if (inner.is_structured()) {
      collectSecrets(inner, into);
    }
    return;
  }
  if (!value.is_object()) {
    return;
  }
  for (const auto& [key, item] : value.items()) {
    // The suffix match accepts verifier keys with any prefix.
    const bool secret = key == "access_token" || key == "refresh_token" || key.ends_with("verifier");
    if (secret && item.is_string()) {
      into.push_back(item.get<std::string>());
    } else {
      collectSecrets(item, into);
    }
  }
}

}  // namespace

std::vector<std::string> ScenarioTest::storedSecrets() const {
  std::vector<std::string> secrets;
  // Reflects the file at the time of the call, so a value that is replaced later, such as a
  // verifier, must be collected while it is still stored.
  collectSecrets(programFile("auth-session.json"), secrets);
  return secrets;
}

void ScenarioTest::expectNotWrittenOut(const std::vector<std::string>& secrets) const {
  const std::string log = programLog();
  for (const auto& secret : secrets) {
    // A very short value could match the log by chance, and an empty one always would. ASSERT_GE
    // returns from this function, leaving later values unchecked.
    ASSERT_GE(secret.size(), 8U) << "too short to look for: " << secret;
    EXPECT_EQ(log.find(secret), std::string::npos) << "written to standard error: " << secret;
  }
}

Json ScenarioTest::ledgerEntry(const std::filesystem::path& file) const {
  const Json history = programFile("upload-history.json");
  if (!history.is_object() || !history.contains("uploadHistory")) {
    // An empty object rather than null, since value() throws on null and callers use it directly
    // while polling.
    return Json::object();
  }
  const Json& byPath = history["uploadHistory"].value("byPath", Json::object());
  for (const auto& [key, entry] : byPath.items()) {
    // Matched on the recorded path, which must equal the file's path as text; the map's key is not
    // relied on.
    if (entry.is_object() && entry.value("filePath", "") == file.string()) {
      return entry;
    }
  }
  return Json::object();
}

std::vector<Json> ScenarioTest::receivedUploads() const {
  std::vector<Json> uploads;
  std::error_code ec;
  // With the error code, a folder that does not exist yet yields no entries instead of throwing,
  // so no uploads means an empty list.
  for (const auto& entry : std::filesystem::directory_iterator(service_.dataDir() / "uploads", ec)) {
    if (entry.path().extension() != ".json") {
      continue;
    }
    Json record = parsedFile(entry.path());
    if (record.is_object() && record.contains("file_name")) {
      uploads.push_back(std::move(record));
    }
  }
  // Directory order is unspecified, so arrival time decides. The default is 0LL because its type
  // is also the result type, and milliseconds since the epoch do not fit in 32 bits.
  std::ranges::sort(uploads, {}, [](const Json& upload) { return upload.value("received_at_ms", 0LL); });
  return uploads;
}

std::string ScenarioTest::galleryPage() const {
  httplib::Client client("127.0.0.1", service_.apiPort());
  client.set_read_timeout(kPatience);
  const auto page = client.Get("/");
  if (!page || page->status != 200) {
    throw std::runtime_error("the gallery did not answer");
  }
  return page->body;
}

std::string ScenarioTest::serviceLog() const {
  return readText(serviceLogPath_);
}

}  // namespace gbx::test
