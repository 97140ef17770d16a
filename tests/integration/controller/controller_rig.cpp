#include "integration/controller/controller_rig.hpp"

#include <fstream>

#include "core/text.hpp"
#include "support/fake_auth_tokens.hpp"

namespace gbx::test {
namespace {

ui::DateTexts newYorkDates() {
  auto dates = ui::DateTexts::create("en_US", "America/New_York");
  if (!dates) {
    throw std::runtime_error(dates.error());
  }
  return std::move(*dates);
}

ui::ServiceSettings settingsFor(const FakeAuthService& auth, const FakeApiService& api) {
  ui::ServiceSettings settings;
  settings.auth.supabaseUrl = auth.url();
  settings.auth.supabaseAnonKey = auth.options().anonKey;
  settings.apiBaseUrl = api.baseUrl();
  return settings;
}

}  // namespace

ControllerRig::ControllerRig()
    : files(platform::PathScope({desktop}), pool, loop),
      services(
          ui::ServiceFacilities{loop, authHttp, apiHttp, credentials, opener, files, recompressor, console},
          settingsFor(auth, api),
          [this] {
            const auto& s = store.getState();
            return ui::ReportContext{s.activeView == ui::View::Settings ? "settings" : "dashboard",
                                     s.isAuthenticated};
          }),
      dates(newYorkDates()),
      ctx{loop,  store,    queue,     services, preferences, history, host,
          files, notifier, deepLinks, console,  dom,         dates,   {}} {
  std::filesystem::create_directories(desktop);
  auth.addUser({kEmail, kPassword, Json{{"full_name", "Ada Lovelace"}}, ""});
  // The API takes the access tokens the auth service issued and that have not expired.
  api.setTokenCheck([this](const std::string& token) {
    const auto claims = verifyJwt(token, auth.options().jwtSecret);
    return claims && claims->contains("exp") && (*claims)["exp"].get<std::int64_t>() * 1000 > loop.now();
  });
  controller = std::make_unique<ui::Controller>(ctx, renderer, images);
}

ControllerRig::~ControllerRig() {
  // Work still queued on the loop refers to the controller; none of it runs again.
  controller.reset();
}

void ControllerRig::start() {
  controller->start();
  settle();
}

void ControllerRig::seedSession(std::int64_t accessSeconds) {
  const Json session = auth.issueSession(kEmail, accessSeconds);
  credentials.values[ui::storageKeyFor(auth.url())] = session.dump();
}

std::string ControllerRig::putOnDesktop(const std::string& name, const std::string& bytes) {
  return writeFile(desktop / name, bytes).string();
}

bool ControllerRig::runUntil(const std::function<bool()>& done) {
  return loop.runUntil(done);
}

bool ControllerRig::runUntilAdvancing(const std::function<bool()>& done) {
  return loop.runUntilAdvancing(done);
}

bool ControllerRig::quiet() const {
  return authHttp.pending == 0 && apiHttp.pending == 0 && pool.idle() && loop.idle();
}

void ControllerRig::settle(std::chrono::milliseconds forVirtual) {
  if (forVirtual.count() > 0) {
    // Timer by timer, so that the work each one starts is done before the next fires.
    const std::int64_t until = loop.monotonicMs() + forVirtual.count();
    settle();
    while (true) {
      const auto next = loop.nextTimerDue();
      const std::int64_t target = next && *next <= until ? *next : until;
      loop.advance(std::chrono::milliseconds(std::max<std::int64_t>(0, target - loop.monotonicMs())));
      settle();
      if (target >= until) {
        return;
      }
    }
  }
  for (int round = 0; round < 10'000 && !quiet(); ++round) {
    loop.runUntil([this] { return authHttp.pending == 0 && apiHttp.pending == 0 && pool.idle(); });
    loop.runUntilIdle();
  }
  if (!quiet()) {
    ADD_FAILURE() << "the controller did not settle";
  }
}

std::vector<std::string> ControllerRig::consoleLines() const {
  std::vector<std::string> lines;
  std::istringstream in(consoleText.str());
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  return lines;
}

bool ControllerRig::consoleHas(const std::string& start) const {
  for (const std::string& line : consoleLines()) {
    if (line.rfind(start, 0) == 0) {
      return true;
    }
  }
  return false;
}

Json ControllerRig::ledgerEntry(const std::string& path) const {
  std::ifstream in(dataDir / "upload-history.json");
  const Json file = Json::parse(in, nullptr, false);
  if (!file.is_object() || !file.contains("uploadHistory")) {
    return nullptr;
  }
  const Json& byPath = file["uploadHistory"]["byPath"];
  const std::string key = core::unicodeLower(core::trimJs(path));
  return byPath.contains(key) ? byPath[key] : Json(nullptr);
}

void ControllerRig::setPreferences(const Json& values) {
  std::filesystem::create_directories(dataDir);
  std::ofstream(dataDir / "preferences.json") << values.dump();
}

void ControllerRig::startSignedIn() {
  seedSession();
  start();
  if (!state().isAuthenticated) {
    ADD_FAILURE() << "not signed in after start";
  }
}

std::vector<Json> ControllerRig::reports(const std::string& eventName) const {
  std::vector<Json> out;
  for (const auto& request : api.requestsTo("/api/logs")) {
    Json record = Json::parse(request.body, nullptr, false);
    if (record.is_object() && (eventName.empty() || record.value("event_name", "") == eventName)) {
      out.push_back(record);
    }
  }
  return out;
}

}  // namespace gbx::test
