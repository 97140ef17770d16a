#include "ui/controller/startup.hpp"

#include <ranges>

#include "ui/controller/text/error_message.hpp"

namespace gbx::ui {

Startup::Startup(ControllerContext& ctx, MessageRouter& router, StartupParts parts)
    : ctx_(ctx), parts_(parts), screenshots_(ctx, parts.pipeline) {
  router.onFocus([this] {
    if (listeningForFocus_) {
      parts_.account.showSignInReminder("focus");
    }
  });
}

Startup::~Startup() {
  if (unlistenAuth_) {
    unlistenAuth_();
  }
  if (unlistenCallbacks_) {
    unlistenCallbacks_();
  }
}

void Startup::failed(const std::exception_ptr& error) {
  ctx_.report("init_failed", error);
  ctx_.console.line("init failed", OrderedJson{{"error", errorMessage(error)}});
}

template <typename Step>
core::Task<void> Startup::step(Step run) {
  try {
    co_await run();
  } catch (...) {
    failed(std::current_exception());
  }
}

core::Task<void> Startup::initApp() {
  Preferences prefs;
  co_await step([&]() -> core::Task<void> {
    prefs = co_await ctx_.preferences.loadPreferences();
    ctx_.setState([&prefs](AppState& s) {
      s.notificationsEnabled = prefs.notificationsEnabled;
      s.watcherAutostart = prefs.watcherAutostart;
      s.hideToTrayOnClose = prefs.hideToTrayOnClose;
      s.autoSyncNewScreenshots = prefs.autoSyncNewScreenshots;
      s.reviewBacklogOnLaunch = prefs.reviewBacklogOnLaunch;
    });
  });
  co_await step([&]() -> core::Task<void> {
    if (auto sent = ctx_.host.setHideToTrayOnClose(prefs.hideToTrayOnClose); !sent) {
      throw std::runtime_error(sent.error());
    }
    co_return;
  });
  co_await step([&]() -> core::Task<void> {
    auto dirs = ctx_.host.getDefaultScreenshotDirs();
    if (!dirs) {
      throw std::runtime_error(dirs.error());
    }
    ctx_.setState([&dirs](AppState& s) { s.screenshotDirs = std::move(*dirs); });
    co_return;
  });
  // Before any screenshot is announced: a pause from the last run still holds.
  co_await parts_.pause.restore();
  co_await step([&]() -> core::Task<void> { co_await ctx_.history.pruneHistory(); });
  co_await step([&]() -> core::Task<void> { co_await restoreHistory(); });
  if (prefs.reviewBacklogOnLaunch) {
    co_await parts_.queue.scanBacklog();
  }
  // Listening for new screenshots before the watcher can announce one; they
  // wait for the session check's answer.
  screenshots_.listen();
  if (prefs.watcherAutostart) {
    parts_.watcher.startWatcher();
  }
  listen();
  co_await step([&]() -> core::Task<void> { co_await checkSession(); });
  sessionAnswered_ = true;  // also when the check failed: nothing else will answer
  screenshots_.sessionKnown();
}

core::Task<void> Startup::restoreHistory() {
  const auto records = co_await ctx_.history.listRecentUploads(25);
  std::vector<RecentUploadEntry> log;
  // The history gives the newest first; the log keeps the oldest first.
  for (const RecentUploadRecord& record : records | std::views::reverse) {
    log.push_back(RecentUploadEntry{ctx_.fileNameOf(record.filePath), record.filePath, record.uploadedAt});
  }
  const UploadStats stats = co_await ctx_.history.getUploadStats();
  ctx_.setState([&](AppState& s) {
    s.recentUploadLog = std::move(log);
    s.processedTotal = stats.totalUploaded;
    s.lastSyncTs = stats.lastUploadedAt;
  });
}

core::Task<void> Startup::checkSession() {
  const AuthState::Change change = parts_.auth.begin();
  const bool signedIn = co_await ctx_.services.session().isAuthenticated();
  sessionAnswered_ = true;
  // A sign-in or sign-out that settled the state while the check waited is newer
  // than its answer, and has done what follows itself.
  if (signedIn) {
    const std::string label = co_await parts_.auth.userLabel();
    if (!parts_.auth.markSignedIn(change, label)) {
      co_return;
    }
    parts_.account.hideSignInReminder();
    parts_.account.startRefresh(refresh_context::startup);
  } else {
    if (!parts_.auth.markSignedOut(change)) {
      co_return;
    }
    parts_.account.clearSubscription();
    parts_.account.showSignInReminder("startup");
  }
}

void Startup::listen() {
  unlistenAuth_ = ctx_.services.session().onAuthenticationStateChanged([this](bool signedIn) {
    // What the session announced before the check read it is in the check's answer.
    if (sessionAnswered_) {
      parts_.authChanges.onAuthStateChanged(signedIn);
    }
  });
  ctx_.deepLinks.onOpenUrls([this](const std::vector<std::string>& urls) {
    if (!urls.empty()) {
      ctx_.start(parts_.authChanges.completeSignInFromCallback(urls.front()));
    }
  });
  // Not waited for: a sign-in that takes its time must not hold back the rest.
  if (const auto startUrls = ctx_.deepLinks.startUrls(); !startUrls.empty()) {
    ctx_.start(parts_.authChanges.completeSignInFromCallback(startUrls.front()));
  }
  listeningForFocus_ = true;
  unlistenCallbacks_ = ctx_.host.onOauthCallbackUrl(
      [this](const std::string& url) { ctx_.start(parts_.authChanges.completeSignInFromCallback(url)); });
}

}  // namespace gbx::ui
