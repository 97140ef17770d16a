#pragma once
// What a session service test runs on: the fake auth service, the real network
// thread and scoped curl client, a credential store, a recording opener, the
// console lines written and the state notifications received.
#include <map>
#include <memory>
#include <sstream>
#include <utility>
#include <vector>

#include "core/console.hpp"
#include "core/resume_on_loop.hpp"
#include "core/virtual_loop.hpp"
#include "platform/credentials/credential_store.hpp"
#include "platform/credentials/file_backend.hpp"
#include "platform/credentials/threaded_credential_store.hpp"
#include "platform/http/curl_http_client.hpp"
#include "platform/opener/opener.hpp"
#include "support/fake_auth_service.hpp"
#include "support/temp_dir.hpp"
#include "ui/session/auth_session_service.hpp"
#include "unit/session/run_task.hpp"

namespace gbx::test {

// Completes at once, on the caller's stack: no thread, so a test sees every
// step up to the next HTTP request right after a timer fires. Reads can be held,
// as a keyring waiting for an unlock prompt nobody answers holds them.
class MemoryCredentialStore final : public platform::CredentialStore {
 public:
  std::map<std::string, std::string> values;

  // Reads wait from now on, until releaseReads(); they resume on loop.
  void holdReads(core::EventLoop& loop) { holdingOn_ = &loop; }
  void releaseReads() {
    holdingOn_ = nullptr;
    for (auto& resume : std::exchange(heldReads_, {})) {
      resume(true);
    }
  }
  [[nodiscard]] std::size_t heldReads() const { return heldReads_.size(); }

  core::Task<std::expected<std::optional<std::string>, std::string>> get(std::string key) override {
    if (holdingOn_ != nullptr) {
      co_await core::awaitCallback<bool>(
          *holdingOn_, [this](core::Resolver<bool> resume) { heldReads_.push_back(std::move(resume)); });
    }
    auto it = values.find(key);
    co_return it == values.end() ? std::nullopt : std::optional(it->second);
  }
  core::Task<std::expected<void, std::string>> set(std::string key, std::string value) override {
    values[key] = value;
    co_return std::expected<void, std::string>{};
  }
  core::Task<std::expected<void, std::string>> remove(std::string key) override {
    values.erase(key);
    co_return std::expected<void, std::string>{};
  }

 private:
  core::EventLoop* holdingOn_ = nullptr;
  std::vector<core::Resolver<bool>> heldReads_;
};

class RecordingOpener final : public platform::Opener {
 public:
  std::vector<std::string> opened;
  std::optional<std::string> failWith;
  std::expected<void, std::string> open(std::string_view url) override {
    if (failWith) {
      return std::unexpected(*failWith);
    }
    opened.emplace_back(url);
    return {};
  }
  std::vector<std::string> foldersOpened;
  std::expected<void, std::string> openFolder(const std::string& directory) override {
    if (failWith) {
      return std::unexpected(*failWith);
    }
    foldersOpened.push_back(directory);
    return {};
  }
};

// Passes requests on and notes the virtual time each one was started at.
class TimedHttpClient final : public platform::HttpClient {
 public:
  TimedHttpClient(platform::HttpClient& inner, core::EventLoop& loop) : inner_(inner), loop_(loop) {}
  std::vector<std::pair<std::int64_t, std::string>> started;  // (time, url)
  core::Task<std::expected<platform::HttpResponse, std::string>> send(
      platform::HttpRequest request) override {
    started.emplace_back(loop_.now(), request.url);
    return inner_.send(std::move(request));
  }
  [[nodiscard]] int count(const std::string& urlPart) const {
    return static_cast<int>(std::ranges::count_if(
        started, [&](const auto& s) { return s.second.find(urlPart) != std::string::npos; }));
  }

 private:
  platform::HttpClient& inner_;
  core::EventLoop& loop_;
};

inline FakeAuthService::Options fakeOptions(core::VirtualLoop& loop) {
  FakeAuthService::Options options;
  options.anonKey = "anon-key-for-tests";
  options.clock = [&loop] { return loop.now(); };
  return options;
}

struct SessionRig {
  explicit SessionRig(bool threadedStore = false) {
    if (threadedStore) {
      fileStore = std::make_unique<platform::ThreadedCredentialStore>(
          std::make_unique<platform::FileBackend>(dir / "auth-session.json"), loop);
    }
    fake.addUser({"ada@example.com", "correct horse", Json{{"full_name", "Ada Lovelace"}}, ""});
  }

  ui::AuthSettings settings() const {
    ui::AuthSettings s;
    s.supabaseUrl = fake.url();
    s.supabaseAnonKey = fake.options().anonKey;
    return s;
  }
  platform::CredentialStore& credentials() {
    return fileStore ? *fileStore : static_cast<platform::CredentialStore&>(memory);
  }

  // Creates the service, listens to it and waits for its start-up.
  ui::AuthSessionService& start() {
    service =
        std::make_unique<ui::AuthSessionService>(loop, timed, credentials(), opener, settings(), console);
    service->onAuthenticationStateChanged([this](bool signedIn) { notes.push_back(signedIn); });
    runTask(loop, service->ready());
    return *service;
  }

  std::string storageKey() const { return ui::storageKeyFor(fake.url()); }
  // Puts a session of the fake's user in the store, as an earlier run left it.
  Json seedSession(std::int64_t accessSeconds) {
    Json session = fake.issueSession("ada@example.com", accessSeconds);
    (void)runTask(loop, credentials().set(storageKey(), session.dump()));
    return session;
  }
  std::string consoleText() const { return consoleOut.str(); }
  std::optional<Json> storedSession() {
    auto text = runTask(loop, credentials().get(storageKey()));
    if (!text || !text->has_value()) {
      return std::nullopt;
    }
    return Json::parse(**text);
  }
  // Runs a task while virtual time stands still (ticks and back-off never fire).
  template <typename T>
  T run(core::Task<T> task) {
    return runTask(loop, std::move(task));
  }
  void run(core::Task<void> task) { runTask(loop, std::move(task)); }
  // Runs a task letting virtual time jump to the next timer whenever nothing else
  // is left to do: for back-off waits (hide the page first, so no tick interferes).
  template <typename T>
  T runAdvancing(core::Task<T> task) {
    return runTask(loop, std::move(task), true);
  }

  core::VirtualLoop loop;
  TempDir dir;
  FakeAuthService fake{fakeOptions(loop)};
  platform::CurlNetwork network;
  platform::CurlHttpClient http{network, loop, platform::UrlScope::authPatterns(fake.url())};
  TimedHttpClient timed{http, loop};
  MemoryCredentialStore memory;
  std::unique_ptr<platform::CredentialStore> fileStore;
  RecordingOpener opener;
  std::ostringstream consoleOut;
  core::Console console{consoleOut};
  std::vector<bool> notes;
  std::unique_ptr<ui::AuthSessionService> service;
};

}  // namespace gbx::test
