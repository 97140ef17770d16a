#pragma once
// The whole controller over real parts, for tests in virtual time: the fake auth
// service and the fake Glimmerbox API on loopback behind the real curl facility,
// the real session, API client, telemetry, preferences and upload history on
// files in a temporary folder, the real file facility over a temporary Desktop,
// DomModel as the page, and a fake host, notifier and thumbnailer.
#include <filesystem>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/console.hpp"
#include "core/resume_on_loop.hpp"
#include "core/virtual_loop.hpp"
#include "core/worker_pool.hpp"
#include "integration/session/session_rig.hpp"
#include "platform/autostart/xdg_autostart_entry.hpp"
#include "platform/deeplink/deep_links.hpp"
#include "platform/files/disk_file_access.hpp"
#include "platform/http/curl_http_client.hpp"
#include "platform/network/network_monitor.hpp"
#include "platform/notify/notifier.hpp"
#include "platform/thumbnails/thumbnailer.hpp"
#include "support/controller/dom_model.hpp"
#include "support/controller/fake_host_api.hpp"
#include "support/controller/fake_network_monitor.hpp"
#include "support/fake_api_service.hpp"
#include "support/fake_auth_service.hpp"
#include "support/fault_proxy.hpp"
#include "support/temp_dir.hpp"
#include "ui/controller/controller.hpp"
#include "unit/service/service_fakes.hpp"

namespace gbx::test {

class FakeNotifier final : public platform::Notifier {
 public:
  explicit FakeNotifier(core::EventLoop& loop) : loop_(loop) {}

  bool granted = false;
  std::string requestAnswer = "denied";
  std::optional<std::string> showFailure;
  std::vector<std::pair<std::string, std::string>> shown;  // (title, body)
  std::vector<platform::NotificationAction> actions;       // offered with each shown

  int requests = 0;
  // While set, each permission query waits until the test answers it.
  bool holdQueries = false;

  core::Task<bool> isPermissionGranted() override {
    if (!holdQueries) {
      co_return granted;
    }
    co_return co_await core::awaitCallback<bool>(
        loop_, [this](core::Resolver<bool> resolve) { heldQueries_.push_back(std::move(resolve)); });
  }
  // Answers the held query asked index-th (from 0), in whatever order the test likes.
  void answerQuery(std::size_t index, bool answer) { heldQueries_.at(index)(answer); }
  [[nodiscard]] std::size_t heldQueries() const { return heldQueries_.size(); }
  core::Task<std::string> requestPermission() override {
    ++requests;
    co_return requestAnswer;
  }
  core::Task<std::expected<void, std::string>> show(std::string title, std::string body,
                                                    platform::NotificationAction action) override {
    if (showFailure) {
      co_return std::unexpected(*showFailure);
    }
    shown.emplace_back(std::move(title), std::move(body));
    actions.push_back(action);
    co_return std::expected<void, std::string>{};
  }

 private:
  core::EventLoop& loop_;
  std::vector<core::Resolver<bool>> heldQueries_;
};

// "thumb:" + the file's bytes (read through the file facility), or a failure
// for files whose bytes say "broken". Its pictures are in the desktop's cache
// when cachedPictures says so.
class FakeThumbnailer final : public platform::Thumbnailer {
 public:
  explicit FakeThumbnailer(platform::FileAccess& files) : files_(files) {}
  int made = 0;
  bool cachedPictures = false;
  core::Task<std::expected<platform::Thumbnail, std::string>> thumbnail(std::string path,
                                                                        platform::ThumbnailBox) override {
    auto bytes = co_await files_.readFile(path);
    if (!bytes) {
      co_return std::unexpected(bytes.error());
    }
    ++made;  // a picture made from the file's bytes; a refused read makes none
    if (*bytes == "broken") {
      co_return std::unexpected(std::string("The image could not be decoded: broken"));
    }
    co_return platform::Thumbnail{{"thumb:" + *bytes, "image/jpeg"}, cachedPictures};
  }

 private:
  platform::FileAccess& files_;
};

// Passes requests on and counts those still waiting for an answer.
class PendingHttpClient final : public platform::HttpClient {
 public:
  explicit PendingHttpClient(platform::HttpClient& inner) : inner_(inner) {}
  int pending = 0;
  core::Task<std::expected<platform::HttpResponse, std::string>> send(
      platform::HttpRequest request) override {
    ++pending;
    auto result = co_await inner_.send(std::move(request));
    --pending;
    co_return result;
  }

 private:
  platform::HttpClient& inner_;
};

struct RigOptions {
  // Time limits of every HTTP transfer; short ones make stalls quick to test.
  platform::curl::TransferLimits limits{};
  // API requests pass through a FaultProxy (apiProxy) that a test can script.
  bool apiThroughProxy = false;
  // The user's home (Desktop and data folder inside); a folder of the rig's own
  // when empty. Rigs given the same home see the same files, as one run of the
  // program and the next do.
  std::filesystem::path home;
};

class ControllerRig {
 public:
  static constexpr const char* kEmail = "ada@example.com";
  static constexpr const char* kPassword = "correct horse";

  explicit ControllerRig(RigOptions rigOptions = {});
  // Fails the test when a secret it handled (secretsSeen) was written out (leaks).
  ~ControllerRig();

  // Starts the controller's startup sequence and runs until it has settled.
  void start();
  // Puts a session of the test user in the credential store, as an earlier run left it.
  void seedSession(std::int64_t accessSeconds = 3600);
  // A screenshot file on the test Desktop; gives its path.
  std::string putOnDesktop(const std::string& name, const std::string& bytes = "\x89PNG fake");

  // Runs posted work and real I/O until done() holds (virtual time stands still).
  bool runUntil(const std::function<bool()>& done);
  // The same, letting virtual time jump to the next timer when nothing else runs.
  bool runUntilAdvancing(const std::function<bool()>& done);
  // Runs until nothing is left to do now: no posted work, no request waiting for
  // its answer, no job on the worker pool. With forVirtual, virtual time first
  // moves that far (firing the timers on the way), then the same.
  void settle(std::chrono::milliseconds forVirtual = std::chrono::milliseconds(0));
  [[nodiscard]] bool quiet() const;

  // Console lines written so far.
  [[nodiscard]] std::vector<std::string> consoleLines() const;
  [[nodiscard]] bool consoleHas(const std::string& start) const;
  // Error-log records the fake API received, by event name.
  [[nodiscard]] std::vector<Json> reports(const std::string& eventName = "") const;
  [[nodiscard]] const ui::AppState& state() const { return store.getState(); }
  // The ledger's entry for a path as upload-history.json holds it (null when none).
  [[nodiscard]] Json ledgerEntry(const std::string& path) const;
  // Writes preferences.json before start().
  void setPreferences(const Json& values);
  // Signed in with a stored session, started and settled.
  void startSignedIn();
  // The requests the fake API received for uploads.
  [[nodiscard]] std::vector<RecordedRequest> uploads() const { return api.requestsTo("/api/screenshots"); }

  // Every secret the program has handled so far, as the services received them
  // and the credential store holds them: the password, access and refresh
  // tokens, sign-in codes and PKCE verifiers, and each token's signature alone.
  [[nodiscard]] std::set<std::string> secretsSeen() const;
  // Each of secrets (those of 8 characters or more) found in what the program
  // wrote: its console and the error-log records the API received, as
  // "<where>: <secret>". Empty when nothing leaked.
  [[nodiscard]] std::vector<std::string> leaks(const std::set<std::string>& secrets) const;

  RigOptions options;
  core::VirtualLoop loop;
  TempDir dir;
  std::filesystem::path desktop = options.home.empty() ? dir / "home/Desktop" : options.home / "Desktop";
  std::filesystem::path dataDir = options.home.empty() ? dir / "data" : options.home / "data";
  FakeAuthService auth{fakeOptions(loop)};
  FakeApiService api;
  std::unique_ptr<FaultProxy> apiProxy =
      options.apiThroughProxy ? std::make_unique<FaultProxy>(api.port()) : nullptr;
  // Where the program sends its API requests: the proxy when there is one.
  std::string apiUrl = apiProxy ? apiProxy->url() : api.baseUrl();
  platform::CurlNetwork network{options.limits};
  platform::CurlHttpClient authCurl{network, loop, platform::UrlScope::authPatterns(auth.url())};
  platform::CurlHttpClient apiCurl{network, loop, platform::UrlScope::apiPatterns(apiUrl)};
  PendingHttpClient authHttp{authCurl};
  PendingHttpClient apiHttp{apiCurl};
  MemoryCredentialStore credentials;
  RecordingOpener opener;
  core::WorkerPool pool{2};
  platform::DiskFileAccess files;
  FakeRecompressor recompressor;
  std::ostringstream consoleText;
  core::Console console{consoleText};
  std::unique_ptr<ui::Store<ui::AppState>> storePtr =
      std::make_unique<ui::Store<ui::AppState>>(ui::AppState{});
  ui::Store<ui::AppState>& store = *storePtr;
  ui::ServiceClient services;
  ui::PreferencesStore preferences{loop, pool, dataDir};
  ui::UploadHistory history{loop, pool, dataDir};
  FakeHostApi host{loop};
  FakeNotifier notifier{loop};
  platform::DeepLinkIntake deepLinks{"glimmerbox"};
  FakeNetworkMonitor networkMonitor;
  // Where in their spread the waits of failed uploads fall, from 0 (shortest) to 1.
  double retryRandom = 0.5;
  DomModel dom = DomModel::forPage();
  ui::DateTexts dates;
  ui::QueueBook queue{store, loop};
  ui::Renderer renderer{dom, dates};
  ui::Store<ui::AppState>::Remover detach = ui::attachRenderer(store, renderer);
  FakeThumbnailer thumbnailer{files};
  ui::QueueImages images{loop, files, thumbnailer};
  ui::QueueImages historyImages{loop, files, thumbnailer};
  std::filesystem::path configHome = options.home.empty() ? dir / "config" : options.home / "config";
  platform::XdgAutostartEntry loginStart{loop, pool, configHome, "app.glimmerbox.desktop",
                                         "/usr/bin/glimmerbox-desktop"};
  ui::ControllerContext ctx;
  std::unique_ptr<ui::Controller> controller;
};

}  // namespace gbx::test
