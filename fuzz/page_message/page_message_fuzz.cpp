// The controller as the outside drives it: the page's messages (clicks, changes,
// list clicks with any path, form submits, script errors), the host's events
// (screenshots the watcher announces under any name, sign-in callback URLs the
// listener hands over), the page scheme's picture requests, and the services'
// answers. The whole controller runs over in-memory services, the real records
// on a memory file system, and DomModel as the page, in virtual time.
//
// Input: one step a line, its kind in the first character.
//   +            start signed in (only as the first line)
//   M <json>     a message from the page
//   S <path>     the watcher announces a screenshot (the file exists, bytes "png")
//   X <path>     the same for a file that cannot be read or decoded
//   C <url>      the listener hands over a callback URL
//   I <path>     the page asks for a picture ("/thumb/<token>", "/preview/<token>")
//   Q <path>     the host's listing of recent screenshots gains the path
//   A <json>     the service's next subscription answers
//   U <status>   the service's status for uploads
//   N            the network fails from now on
//   F <command>  the host command fails from now on
//   T <ms>       virtual time moves on (at most ten minutes a step)
//
// Properties: the page takes every patch rendered (StrictPage), nothing escapes
// a handler, and the state keeps its own rules (the queue without duplicates,
// the selection within the queue, the progress within 0 to 100).
#include <charconv>
#include <sstream>
#include <unordered_set>

#include "core/console.hpp"
#include "core/virtual_loop.hpp"
#include "core/worker_pool.hpp"
#include "harness/scratch_dir.hpp"
#include "harness/strict_page.hpp"
#include "page_message/stand_ins.hpp"
#include "platform/deeplink/deep_links.hpp"
#include "support/controller/fake_host_api.hpp"
#include "support/controller/fake_network_monitor.hpp"
#include "ui/controller/controller.hpp"
#include "ui/controller/queue/queue_images.hpp"
#include "ui/controller/view/page_binding.hpp"
#include "ui/session/code_verifier_record.hpp"
#include "unit/service/service_fakes.hpp"

namespace {

using namespace gbx;

ui::DateTexts dates() {
  auto made = ui::DateTexts::create("en_US", "America/New_York");
  if (!made) {
    fuzz::fail("date formats: " + made.error());
  }
  return std::move(*made);
}

ui::ServiceSettings settings() {
  ui::ServiceSettings out;
  out.auth.supabaseUrl = fuzz::kAuthUrl;
  out.auth.supabaseAnonKey = "anon";
  out.apiBaseUrl = fuzz::kApiUrl;
  return out;
}

struct App {
  App(core::WorkerPool& pool, const std::filesystem::path& dataDir)
      : pool(pool),
        services(ui::ServiceFacilities{loop, auth, api, credentials, opener, files, recompressor, console},
                 settings(),
                 [this] {
                   const auto& s = store.getState();
                   return ui::ReportContext{s.activeView == ui::View::Settings ? "settings" : "dashboard",
                                            s.isAuthenticated};
                 }),
        preferences(loop, pool, dataDir),
        history(loop, pool, dataDir),
        binding(store, page, dates()),
        datesForContext(dates()),
        context{loop,
                store,
                queue,
                services,
                preferences,
                history,
                host,
                files,
                notifier,
                deepLinks,
                opener,
                network,
                console,
                page,
                datesForContext,
                [this](std::exception_ptr) { ++escaped; },
                loginStart} {}

  ~App() {
    // Work still queued on the loop refers to the controller; none of it runs again.
    controller.reset();
  }

  // Runs posted work, the records' file work and due timers until nothing is left now.
  void settle() {
    for (int round = 0; round < 10'000; ++round) {
      // A worker posts its result before it counts itself idle: wait in short steps.
      loop.runUntil([this] { return pool.idle(); }, std::chrono::milliseconds(1));
      loop.runUntilIdle();
      if (pool.idle() && loop.idle()) {
        return;
      }
    }
    fuzz::fail("the controller did not settle");
  }

  void checkState() const {
    const ui::AppState& s = store.getState();
    const std::unordered_set<std::string> queued(s.backlogPaths.begin(), s.backlogPaths.end());
    fuzz::check(queued.size() == s.backlogPaths.size(), "the review queue holds a path twice");
    for (const std::string& path : s.backlogSelected) {
      fuzz::check(queued.contains(path), "a ticked path is not in the queue");
    }
    fuzz::check(s.uploadProgress >= 0 && s.uploadProgress <= 100, "the progress left 0 to 100");
    fuzz::check(s.processedTotal >= 0, "the processed count went below zero");
  }

  core::WorkerPool& pool;
  core::VirtualLoop loop;
  fuzz::AuthStandIn auth;
  fuzz::ApiStandIn api;
  fuzz::MemoryCredentials credentials;
  fuzz::QuietOpener opener;
  test::MemoryFileAccess files;
  test::FakeRecompressor recompressor;
  std::ostringstream consoleText;
  core::Console console{consoleText};
  ui::Store<ui::AppState> store{ui::AppState{}};
  ui::QueueBook queue{store, loop};
  ui::ServiceClient services;
  ui::PreferencesStore preferences;
  ui::UploadHistory history;
  test::FakeHostApi host{loop};
  fuzz::QuietNotifier notifier;
  test::FakeNetworkMonitor network;
  fuzz::RememberedLoginStart loginStart;
  platform::DeepLinkIntake deepLinks{"glimmerbox"};
  fuzz::StrictPage page;
  ui::PageBinding binding;
  ui::DateTexts datesForContext;
  fuzz::EchoThumbnailer thumbnailer{files};
  ui::QueueImages images{loop, files, thumbnailer};
  ui::QueueImages historyImages{loop, files, thumbnailer};
  ui::ControllerContext context;
  std::optional<ui::Controller> controller;
  int escaped = 0;
};

std::int64_t number(std::string_view text) {
  std::int64_t value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

void step(App& app, char kind, std::string_view arg) {
  switch (kind) {
    case 'M': {
      const Json message = Json::parse(arg, nullptr, /*allow_exceptions=*/false);
      if (!message.is_discarded()) {
        app.page.dom.send(message);
      }
      break;
    }
    case 'S':
      app.files.files[std::string(arg)] = "png";
      app.host.emitScreenshot(std::string(arg));
      break;
    case 'X':
      app.files.files[std::string(arg)] = "broken";
      app.host.emitScreenshot(std::string(arg));
      break;
    case 'C':
      app.host.emitOauthCallback(std::string(arg));
      break;
    case 'I':
      core::spawn(
          [](App& a, std::string path) -> core::Task<void> {
            (void)co_await a.images.imageFor(std::move(path));
          }(app, std::string(arg)),
          [&app](std::exception_ptr) { ++app.escaped; });
      break;
    case 'Q':
      app.host.recentScreenshots.emplace_back(arg);
      app.files.files[std::string(arg)] = "png";
      break;
    case 'A':
      app.api.subscriptionBody = std::string(arg);
      break;
    case 'U':
      app.api.uploadStatus = number(arg);
      break;
    case 'N':
      app.api.transportFailure = "Could not connect to server";
      break;
    case 'F':
      app.host.fail(std::string(arg), "the host refused");
      break;
    case 'T':
      app.loop.advance(std::chrono::milliseconds(std::clamp<std::int64_t>(number(arg), 0, 600'000)));
      break;
    default:
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzz::ScratchDir scratch("page-message");
  static core::WorkerPool pool{1};
  const auto steps = fuzz::lines(fuzz::asText(data, size));
  if (steps.size() > 64) {
    return 0;  // long scripts add run time, not reach
  }
  App app(pool, scratch.fresh());
  if (!steps.empty() && steps.front() == "+") {
    Json session = fuzz::AuthStandIn::grant();
    session["expires_at"] = app.loop.now() / 1000 + 3600;
    app.credentials.values[ui::storageKeyFor(fuzz::kAuthUrl)] = session.dump();
  }
  // A fixed spread keeps a run repeatable.
  app.controller.emplace(app.context, app.binding.renderer(), app.images, app.historyImages,
                         [] { return 0.5; });
  app.page.dom.send(Json{{"type", "ready"}});
  app.controller->start();
  app.settle();
  for (std::string_view line : steps) {
    if (line.empty()) {
      continue;
    }
    step(app, line.front(), line.size() > 2 ? line.substr(2) : std::string_view());
    app.settle();
    app.checkState();
  }
  app.loop.advance(std::chrono::minutes(2));
  app.settle();
  app.checkState();
  return 0;
}
