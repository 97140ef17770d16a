#pragma once
// The desktop application: a single-instance GtkApplication with the window
// "main", the tray icon and the close-to-tray behaviour. The first launch keeps
// its glimmerbox: links as the start links; a later launch hands its links to
// the running program (or, without links, brings its window back) and exits.
// While no tray host shows the tray icon, closing minimises the window instead
// of hiding it (tray_host_watch.hpp).
#include <gtk/gtk.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/embedded_file.hpp"
#include "core/unhandled_errors.hpp"
#include "host/app/app_control.hpp"
#include "host/shell/gobject_ptr.hpp"
#include "host/shell/instance_lock.hpp"
#include "host/shell/main_window.hpp"
#include "host/shell/tray.hpp"
#include "host/shell/tray_host_watch.hpp"
#include "host/shell/window_visibility.hpp"
#include "host/state/shared_state.hpp"
#include "platform/deeplink/deep_links.hpp"
#include "platform/opener/opener.hpp"
#include "ui/controller/view/page_images.hpp"

namespace gbx::host {

struct ShellSettings {
  // Names the application on the session bus, which makes it single-instance.
  std::string appId;
  // The service website the tray's "Go to Website" opens.
  std::string websiteUrl;
  // Where the tray icon's image file is written (a per-user runtime folder).
  std::filesystem::path trayIconDir;
  // The page shown in the main window.
  std::span<const core::EmbeddedFile> pageFiles;
  // The pictures the page asks for beside its own files (the review queue's);
  // none when null. Must outlive the shell.
  ui::PageImages* pageImages = nullptr;
  // The lock files that keep a second copy from running where the session bus
  // cannot (instance_lock.hpp); none: no lock is taken.
  std::vector<std::filesystem::path> instanceLockPaths{};
};

class DesktopShell final : public AppControl {
 public:
  // state, opener, deepLinks and errors must outlive the shell. What escapes a
  // handler the shell installs (its own, the window's, the page's, the tray's)
  // goes to errors, and the application goes on.
  DesktopShell(ShellSettings settings, const SharedState& state, platform::Opener& opener,
               platform::DeepLinkIntake& deepLinks, const core::UnhandledErrors& errors);
  ~DesktopShell() override;
  DesktopShell(const DesktopShell&) = delete;
  DesktopShell& operator=(const DesktopShell&) = delete;

  // Called once the main window and its page view exist, before the tray is set up.
  void onMainWindowCreated(std::function<void(ui::PageView&)> handler) { onMainWindow_ = std::move(handler); }

  // Called on the main loop each time the main window becomes visible to the
  // user or stops being so: shown or hidden to the tray, restored or minimised,
  // and closed (false). Only real changes are reported; the first showing after
  // launch is one (true). Set it before run().
  void onMainWindowVisibilityChanged(std::function<void(bool visible)> handler) {
    onVisibility_ = std::move(handler);
  }
  // Whether the main window is visible to the user right now.
  [[nodiscard]] bool mainWindowVisible() const { return visibility_ && visibility_->visible(); }

  // Whether a tray host shows the tray icon (Unknown until the session bus has answered).
  [[nodiscard]] TrayHostPresence trayHostPresence() const {
    return trayHosts_ ? trayHosts_->presence() : TrayHostPresence::Unknown;
  }

  // Runs the application until it exits and gives the exit code. A failure to
  // start or to set up is reported on standard error and gives 1. argv may
  // carry the links the program is opened with, and, in builds that allow it,
  // "--automation" when WebKitWebDriver starts the program.
  int run(int argc, char** argv);

  // The tray's status line, now and on the tray made later.
  void setTrayStatus(std::string line);

  void requestExit(int code) override;
  void showMainWindow() override;

  // The window with this label, or nullptr (none, or it has been closed).
  [[nodiscard]] GtkWindow* window(std::string_view label) const;
  [[nodiscard]] MainWindow* mainWindow() const { return mainWindow_.get(); }
  [[nodiscard]] Tray* tray() const { return tray_.get(); }
  // Tray items the shell does not handle itself (the upload pause's) go to handler.
  void onTrayItem(std::function<void(std::string_view itemId)> handler) { onTrayItem_ = std::move(handler); }
  [[nodiscard]] GtkApplication* application() const { return app_.get(); }

 private:
  void createApplication(GApplicationFlags flags);
  std::optional<std::string> registerApplication();
  // Takes the instance locks; false when another copy holds one.
  bool holdInstanceLocks();
  void launch(std::span<const std::string> urls);
  void openedAgain(std::span<const std::string> urls);
  std::optional<std::string> setUp();
  static void onActivate(GApplication* app, gpointer self);
  static void onOpen(GApplication* app, GFile** files, gint count, const gchar* hint, gpointer self);
  void onTrayHostChanged(TrayHostPresence before, TrayHostPresence after);

  ShellSettings settings_;
  const SharedState& state_;
  platform::Opener& opener_;
  platform::DeepLinkIntake& deepLinks_;
  const core::UnhandledErrors& errors_;
  std::function<void(ui::PageView&)> onMainWindow_;
  std::function<void(bool)> onVisibility_;
  std::function<void(std::string_view)> onTrayItem_;

  std::vector<InstanceLock> instanceLocks_;  // held until the program ends
  GObjectPtr<GtkApplication> app_;
  std::unique_ptr<MainWindow> mainWindow_;
  std::unique_ptr<WindowVisibilityWatch> visibility_;
  std::unique_ptr<Tray> tray_;
  std::string trayStatus_;
  std::unique_ptr<TrayHostWatch> trayHosts_;
  bool automated_ = false;
  bool background_ = false;  // started with --background: the window is not shown at start
  bool launched_ = false;
  std::optional<int> exitCode_;
  std::optional<std::string> setupError_;
};

}  // namespace gbx::host
