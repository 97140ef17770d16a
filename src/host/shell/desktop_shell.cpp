#include "host/shell/desktop_shell.hpp"

#include <algorithm>
#include <iostream>
#include <vector>

#include "host/shell/launch_options.hpp"
#include "host/shell/tray_handlers.hpp"
#include "host/shell/webdriver_automation.hpp"
#include "host/shell/window_lifecycle.hpp"
#include "host/shell/window_settings.hpp"

namespace gbx::host {
namespace {

std::vector<std::string> urisOf(GFile** files, gint count) {
  std::vector<std::string> uris;
  for (gint i = 0; i < count; ++i) {
    g_autofree char* uri = g_file_get_uri(files[i]);
    if (uri != nullptr) {
      uris.emplace_back(uri);
    }
  }
  return uris;
}

}  // namespace

DesktopShell::DesktopShell(ShellSettings settings, const SharedState& state, platform::Opener& opener,
                           platform::DeepLinkIntake& deepLinks, const core::UnhandledErrors& errors)
    : settings_(std::move(settings)), state_(state), opener_(opener), deepLinks_(deepLinks), errors_(errors) {
  createApplication(G_APPLICATION_HANDLES_OPEN);
}

DesktopShell::~DesktopShell() {
  trayHosts_.reset();
  tray_.reset();
  visibility_.reset();
  mainWindow_.reset();
}

void DesktopShell::createApplication(GApplicationFlags flags) {
  const char* id = settings_.appId.empty() ? nullptr : settings_.appId.c_str();
  app_ = adopt(gtk_application_new(id, flags));
  g_signal_connect(app_.get(), "activate", G_CALLBACK(onActivate), this);
  g_signal_connect(app_.get(), "open", G_CALLBACK(onOpen), this);
  if (webdriver_automation_built_in()) {
    // Known to the option parser, so that it is not taken for a link to open.
    g_application_add_main_option(
        G_APPLICATION(app_.get()), std::string(kAutomationArgument.substr(2)).c_str(), 0, G_OPTION_FLAG_NONE,
        G_OPTION_ARG_NONE, "Let WebKitWebDriver drive the window (test builds only)", nullptr);
  }
  g_application_add_main_option(G_APPLICATION(app_.get()), std::string(kBackgroundArgument.substr(2)).c_str(),
                                0, G_OPTION_FLAG_NONE, G_OPTION_ARG_NONE,
                                "Start in the tray, without showing the window", nullptr);
}

std::optional<std::string> DesktopShell::registerApplication() {
  g_autoptr(GError) error = nullptr;
  if (g_application_register(G_APPLICATION(app_.get()), nullptr, &error)) {
    return std::nullopt;
  }
  std::string reason = error != nullptr ? error->message : "unknown error";
  // Without its bus name the program still runs, only without the single-instance check.
  std::cerr << "glimmerbox-desktop: running without the single-instance check: " << reason << '\n';
  createApplication(static_cast<GApplicationFlags>(G_APPLICATION_HANDLES_OPEN | G_APPLICATION_NON_UNIQUE));
  g_clear_error(&error);
  if (g_application_register(G_APPLICATION(app_.get()), nullptr, &error)) {
    return std::nullopt;
  }
  return error != nullptr ? std::string(error->message) : reason;
}

bool DesktopShell::holdInstanceLocks() {
  if (settings_.instanceLockPaths.empty()) {
    return true;
  }
  InstanceLocks locks = acquire_instance_locks(settings_.instanceLockPaths);
  if (locks.heldElsewhere) {
    return false;
  }
  if (locks.held.empty()) {
    std::string reasons;
    for (const auto& reason : locks.refusals) {
      reasons += (reasons.empty() ? "" : "; ") + reason;
    }
    std::cerr << "glimmerbox-desktop: running without the instance lock: " << reasons << '\n';
  }
  instanceLocks_ = std::move(locks.held);
  return true;
}

int DesktopShell::run(int argc, char** argv) {
  const auto args =
      std::span<const char* const>(argv + std::min(argc, 1), static_cast<std::size_t>(std::max(argc - 1, 0)));
  automated_ = webdriver_automation_built_in() && asks_for_automation(args);
  background_ = has_launch_option(args, kBackgroundArgument);
  // Checked first, so that a missing display is reported here instead of ending
  // the process from inside the toolkit's startup.
  if (!gtk_init_check(nullptr, nullptr)) {
    std::cerr << "glimmerbox-desktop: error while running the application: cannot open display\n";
    return 1;
  }
  if (auto failure = registerApplication()) {
    std::cerr << "glimmerbox-desktop: error while running the application: " << *failure << '\n';
    return 1;
  }
  // A copy that the bus made remote hands its launch over to the running one;
  // any other must be the only copy.
  if (!g_application_get_is_remote(G_APPLICATION(app_.get())) && !holdInstanceLocks()) {
    std::cerr << "glimmerbox-desktop: another copy of the program is already running and cannot be asked "
                 "to show its window (they share no session bus); this copy exits\n";
    return 0;
  }
  // Started in the background while the program already runs (at login, say): it
  // stays as it is instead of bringing its window up as a plain second launch
  // would. Links still go to it.
  if (background_ && !has_launch_links(args) && g_application_get_is_remote(G_APPLICATION(app_.get()))) {
    return 0;
  }
  const int status = g_application_run(G_APPLICATION(app_.get()), argc, argv);
  if (setupError_) {
    std::cerr << "glimmerbox-desktop: could not set up the application: " << *setupError_ << '\n';
    return 1;
  }
  return exitCode_.value_or(status);
}

void DesktopShell::requestExit(int code) {
  if (!exitCode_) {
    exitCode_ = code;
  }
  g_application_quit(G_APPLICATION(app_.get()));
}

void DesktopShell::showMainWindow() {
  show_main_window(window(kMainWindowLabel));
}

GtkWindow* DesktopShell::window(std::string_view label) const {
  if (label != kMainWindowLabel || !mainWindow_) {
    return nullptr;
  }
  return mainWindow_->window();
}

void DesktopShell::onActivate(GApplication* /*app*/, gpointer self) {
  auto* shell = static_cast<DesktopShell*>(self);
  core::guarded(shell->errors_, [shell] {
    if (!shell->launched_) {
      shell->launch({});
    } else {
      shell->showMainWindow();
    }
  });
}

void DesktopShell::onOpen(GApplication* /*app*/, GFile** files, gint count, const gchar* /*hint*/,
                          gpointer self) {
  auto* shell = static_cast<DesktopShell*>(self);
  core::guarded(shell->errors_, [&] {
    const std::vector<std::string> uris = urisOf(files, count);
    if (!shell->launched_) {
      shell->launch(uris);
    } else {
      shell->openedAgain(uris);
    }
  });
}

// The program's own launch: the first activation the primary instance sees.
void DesktopShell::launch(std::span<const std::string> urls) {
  launched_ = true;
  deepLinks_.setStartUrls(urls);
  mainWindow_ = std::make_unique<MainWindow>(app_.get(), errors_, settings_.pageFiles, settings_.pageImages,
                                             automated_);
  visibility_ = std::make_unique<WindowVisibilityWatch>(
      mainWindow_->window(),
      [this](bool visible) {
        if (onVisibility_) {
          onVisibility_(visible);
        }
      },
      errors_);
  // In the background the window stays hidden in the tray; without a tray host it
  // is shown minimised once that is known (onTrayHostChanged).
  if (!background_) {
    mainWindow_->present();
  }
  if (onMainWindow_) {
    onMainWindow_(mainWindow_->pageView());
  }
  if (auto failure = setUp()) {
    setupError_ = std::move(failure);
    g_application_quit(G_APPLICATION(app_.get()));
  }
}

// A later launch handed over to this instance.
void DesktopShell::openedAgain(std::span<const std::string> urls) {
  if (deepLinks_.accepted(urls).empty()) {
    showMainWindow();
    return;
  }
  deepLinks_.deliver(urls);
}

std::optional<std::string> DesktopShell::setUp() {
  auto tray = Tray::create(
      settings_.trayIconDir,
      [this](std::string_view itemId) {
        handle_tray_menu_event(*this, opener_, settings_.websiteUrl, itemId);
        if (onTrayItem_) {
          onTrayItem_(itemId);
        }
      },
      errors_);
  if (!tray) {
    return tray.error();
  }
  tray_ = std::move(*tray);
  tray_->setStatus(trayStatus_);
  tray_->onIconEvent([this](const TrayEvent& event) { handle_tray_icon_event(*this, event); });
  trayHosts_ = std::make_unique<TrayHostWatch>(
      [this](TrayHostPresence before, TrayHostPresence after) { onTrayHostChanged(before, after); }, errors_);

  GtkWindow* main = window(kMainWindowLabel);
  if (main == nullptr) {
    return std::nullopt;
  }
  (void)apply_minimum_size_rule(main);  // a window without a monitor keeps its configured minimum
  install_close_handler(
      main, state_.hide_to_tray_on_close, [this] { return tray_host_present(trayHostPresence()); }, errors_);
  return std::nullopt;
}

// NOLINTNEXTLINE(readability-make-member-function-const): it shows the window again
void DesktopShell::onTrayHostChanged(TrayHostPresence before, TrayHostPresence after) {
  if (auto line = tray_host_change_line(before, after)) {
    std::cerr << (std::string(*line) + '\n');
  }
  if (!tray_host_present(after)) {
    // A window hidden to the tray would now be out of reach.
    minimise_hidden_window(window(kMainWindowLabel));
  }
}

void DesktopShell::setTrayStatus(std::string line) {
  trayStatus_ = std::move(line);
  if (tray_) {
    tray_->setStatus(trayStatus_);
  }
}

}  // namespace gbx::host
