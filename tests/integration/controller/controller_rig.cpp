/*
 * Wires the real controller to fake services and lets a test drive it in virtual time. A test
 * prepares stored state first (a session, preferences, files), then starts the controller, sends
 * page messages and settles, which alternates between waiting for I/O and draining the loop until
 * both are quiet. Results are read back from the page, the store, the console text, the files and
 * the requests the fakes recorded. When the rig is destroyed, those requests and the credential
 * store also supply the secrets that are searched for in everything written out.
 */
#include "integration/controller/controller_rig.hpp"

#include <algorithm>
#include <fstream>

#include "core/text.hpp"
#include "support/fake_auth_tokens.hpp"

namespace gbx::test {
namespace {

// The locale and time zone are fixed so that date texts do not depend on the machine. Failure
// throws, since no rig can be built without them.
ui::DateTexts newYorkDates() {
  auto dates = ui::DateTexts::create("en_US", "America/New_York");
  if (!dates) {
    throw std::runtime_error(dates.error());
  }
  return std::move(*dates);
}

// apiUrl is passed separately because it may be the address of the proxy in front of the fake API.
ui::ServiceSettings settingsFor(const FakeAuthService& auth, const std::string& apiUrl) {
  ui::ServiceSettings settings;
  settings.auth.supabaseUrl = auth.url();
  settings.auth.supabaseAnonKey = auth.options().anonKey;
  settings.apiBaseUrl = apiUrl;
  return settings;
}

}  // namespace

// Members are built in the order the class declares them, not in the order of this list. options
// comes first there because the folders, the proxy and the network limits are initialised from it,
// and ctx comes late because it refers to most of the others.
ControllerRig::ControllerRig(RigOptions rigOptions)
    : options(std::move(rigOptions)),
      files(platform::PathScope({desktop}), pool, loop),
      services(
          ui::ServiceFacilities{loop, authHttp, apiHttp, credentials, opener, files, recompressor, console},
          settingsFor(auth, apiUrl),
          [this] {
            // Read whenever a report's context is asked for, so a report carries the view and
            // sign-in state of that moment.
            const auto& s = store.getState();
            return ui::ReportContext{s.activeView == ui::View::Settings ? "settings" : "dashboard",
                                     s.isAuthenticated};
          }),
      dates(newYorkDates()),
      ctx{loop,      store,  queue,          services, preferences, history, host, files,     notifier,
          deepLinks, opener, networkMonitor, console,  dom,         dates,   {},   loginStart} {
  std::filesystem::create_directories(desktop);
  auth.addUser({kEmail, kPassword, Json{{"full_name", "Ada Lovelace"}}, ""});
  // The API takes the access tokens the auth service issued and that have not expired.
  api.setTokenCheck([this](const std::string& token) {
    const auto claims = verifyJwt(token, auth.options().jwtSecret);
    // exp is in seconds and the loop's clock in milliseconds. A token with exp 1000 is refused
    // once the clock reads 1,000,000, so moving virtual time forward expires tokens here as well.
    return claims && claims->contains("exp") && (*claims)["exp"].get<std::int64_t>() * 1000 > loop.now();
  });
  // retryRandom is read through the callback at each use, so a test can change it after the rig is
  // built.
  controller =
      std::make_unique<ui::Controller>(ctx, renderer, images, historyImages, [this] { return retryRandom; });
}

ControllerRig::~ControllerRig() {
  // Whatever a test did, no secret it handled may have reached the console or
  // the error log: every test on this rig checks that at its end.
  for (const auto& leak : leaks(secretsSeen())) {
    // Records the failure without returning, so each leak is listed and the controller is still
    // destroyed below.
    ADD_FAILURE() << "a secret was written out, in the " << leak;
  }
  // Work still queued on the loop refers to the controller; none of it runs again.
  controller.reset();
}

void ControllerRig::start() {
  controller->start();
  settle();
}

void ControllerRig::seedSession(std::int64_t accessSeconds) {
  // Stored under the key derived from the auth service's address, where the session looks for it.
  // Call this before start(), or startup finds nobody signed in.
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
  // Work moves between these four: a request or a disk job ends by posting to the loop, which may
  // start another. Only all of them idle together means nothing is left to do.
  return authHttp.pending == 0 && apiHttp.pending == 0 && pool.idle() && loop.idle();
}

void ControllerRig::settle(std::chrono::milliseconds forVirtual) {
  if (forVirtual.count() > 0) {
    // Timer by timer, so that the work each one starts is done before the next fires.
    const std::int64_t until = loop.monotonicMs() + forVirtual.count();
    // Work already waiting may set timers of its own, so it has to finish before the next due time
    // is read.
    settle();
    while (true) {
      const auto next = loop.nextTimerDue();
      // With timers due at 100 and 250 ms from now, settle(200ms) moves to 100, settles, finds
      // nothing more due by 200, moves to 200, settles and returns. The timer at 250 does not
      // fire.
      const std::int64_t target = next && *next <= until ? *next : until;
      loop.advance(std::chrono::milliseconds(std::max<std::int64_t>(0, target - loop.monotonicMs())));
      settle();
      if (target >= until) {
        return;
      }
    }
  }
  // Draining the loop can start new requests or jobs, so waiting and draining repeat. The limit
  // turns work that keeps starting more work into a test failure instead of an endless loop.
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
    // Matches only at the beginning of a line. An empty start matches as soon as there is one
    // line.
    if (line.rfind(start, 0) == 0) {
      return true;
    }
  }
  return false;
}

Json ControllerRig::ledgerEntry(const std::string& path) const {
  std::ifstream in(dataDir / "upload-history.json");
  // Parses without exceptions: a missing or unreadable file gives a value that is not an object,
  // and so null below.
  const Json file = Json::parse(in, nullptr, false);
  if (!file.is_object() || !file.contains("uploadHistory")) {
    return nullptr;
  }
  const Json& byPath = file["uploadHistory"]["byPath"];
  // Keyed by the path as it is, trimmed.
  const std::string key(core::trimJs(path));
  return byPath.contains(key) ? byPath[key] : Json(nullptr);
}

void ControllerRig::setPreferences(const Json& values) {
  std::filesystem::create_directories(dataDir);
  // The temporary stream closes at the end of this statement, so the file is complete on return.
  std::ofstream(dataDir / "preferences.json") << values.dump();
}

void ControllerRig::startSignedIn() {
  seedSession();
  start();
  if (!state().isAuthenticated) {
    // Does not stop the test, so later checks in it may fail as a consequence.
    ADD_FAILURE() << "not signed in after start";
  }
}

namespace {

void addSecret(std::set<std::string>& secrets, const std::string& value) {
  if (value.empty()) {
    return;
  }
  secrets.insert(value);
  // A token's signature alone is just as secret, and a log could cut a token there.
  if (const auto dot = value.rfind('.');
      dot != std::string::npos && std::count(value.begin(), value.end(), '.') == 2) {
    // "aaa.bbb.ccc" adds "ccc" next to the whole token. A value without exactly two dots is kept
    // only whole.
    secrets.insert(value.substr(dot + 1));
  }
}

// Other schemes and an absent header add nothing.
void addBearer(std::set<std::string>& secrets, const std::string& authorization) {
  constexpr std::string_view kBearer = "Bearer ";
  if (authorization.starts_with(kBearer)) {
    addSecret(secrets, authorization.substr(kBearer.size()));
  }
}

}  // namespace

std::set<std::string> ControllerRig::secretsSeen() const {
  // The account's password is always included, even when the test never submits it.
  std::set<std::string> secrets{kPassword};
  for (const auto& request : auth.requests()) {
    addBearer(secrets, request.header("authorization"));
    const Json body = Json::parse(request.body, nullptr, false);
    for (const char* field : {"password", "refresh_token", "auth_code", "code_verifier"}) {
      if (body.is_object() && body.contains(field) && body[field].is_string()) {
        addSecret(secrets, body[field].get<std::string>());
      }
    }
  }
  for (const auto& request : api.requests()) {
    addBearer(secrets, request.authorization);
  }
  // Covers secrets no request has carried yet, such as the verifier of a sign-in still waiting for
  // its callback.
  for (const auto& [key, value] : credentials.values) {
    const Json stored = Json::parse(value, nullptr, false);
    for (const char* field : {"access_token", "refresh_token", "verifier", "code_verifier"}) {
      if (stored.is_object() && stored.contains(field) && stored[field].is_string()) {
        addSecret(secrets, stored[field].get<std::string>());
      }
    }
    if (!stored.is_object()) {
      addSecret(secrets, value);  // a value stored as bare text
    }
  }
  return secrets;
}

std::vector<std::string> ControllerRig::leaks(const std::set<std::string>& secrets) const {
  std::vector<std::pair<std::string, std::string>> written{{"console", consoleText.str()}};
  for (const auto& request : api.requestsTo("/api/logs")) {
    written.emplace_back("error log", request.body);
  }
  std::vector<std::string> found;
  for (const auto& secret : secrets) {
    // Short values could turn up in ordinary text by chance. "wrong", 5 characters, is skipped,
    // while "correct horse", 13, is looked for.
    if (secret.size() < 8) {
      continue;
    }
    for (const auto& [where, text] : written) {
      if (text.find(secret) != std::string::npos) {
        found.push_back(where + ": " + secret);
      }
    }
  }
  return found;
}

std::vector<Json> ControllerRig::reports(const std::string& eventName) const {
  std::vector<Json> out;
  for (const auto& request : api.requestsTo("/api/logs")) {
    Json record = Json::parse(request.body, nullptr, false);
    // An empty eventName takes every record that parses as an object; a record without a name
    // counts as having an empty one.
    if (record.is_object() && (eventName.empty() || record.value("event_name", "") == eventName)) {
      out.push_back(record);
    }
  }
  return out;
}

}  // namespace gbx::test
