#pragma once
// The desktop application: a single-instance GtkApplication with the window
// "main", the tray icon and the close-to-tray behaviour. The first launch keeps
// its glimmerbox: links as the start links; a later launch hands its links to
// the running program (or, without links, brings its window back) and exits.
#include <gtk/gtk.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/embedded_file.hpp"
#include "host/app/app_control.hpp"
#include "host/shell/gobject_ptr.hpp"
#include "host/shell/main_window.hpp"
#include "host/shell/tray.hpp"
#include "host/state/shared_state.hpp"
#include "platform/deeplink/deep_links.hpp"
#include "platform/opener/opener.hpp"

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
};

class DesktopShell final : public AppControl {
 public:
  // state, opener and deepLinks must outlive the shell.
  DesktopShell(ShellSettings settings, const SharedState& state, platform::Opener& opener,
               platform::DeepLinkIntake& deepLinks);
  ~DesktopShell() override;
  DesktopShell(const DesktopShell&) = delete;
  DesktopShell& operator=(const DesktopShell&) = delete;

  // Called once the main window and its page view exist, before the tray is set up.
  void onMainWindowCreated(std::function<void(ui::PageView&)> handler) { onMainWindow_ = std::move(handler); }

  // Runs the application until it exits and gives the exit code. A failure to
  // start or to set up is reported on standard error and gives 1. argv may
  // carry the links the program is opened with.
  int run(int argc, char** argv);

  void requestExit(int code) override;
  void showMainWindow() override;

  // The window with this label, or nullptr (none, or it has been closed).
  [[nodiscard]] GtkWindow* window(std::string_view label) const;
  [[nodiscard]] MainWindow* mainWindow() const { return mainWindow_.get(); }
  [[nodiscard]] Tray* tray() const { return tray_.get(); }
  [[nodiscard]] GtkApplication* application() const { return app_.get(); }

 private:
  void createApplication(GApplicationFlags flags);
  std::optional<std::string> registerApplication();
  void launch(std::span<const std::string> urls);
  void openedAgain(std::span<const std::string> urls);
  std::optional<std::string> setUp();
  static void onActivate(GApplication* app, gpointer self);
  static void onOpen(GApplication* app, GFile** files, gint count, const gchar* hint, gpointer self);

  ShellSettings settings_;
  const SharedState& state_;
  platform::Opener& opener_;
  platform::DeepLinkIntake& deepLinks_;
  std::function<void(ui::PageView&)> onMainWindow_;

  GObjectPtr<GtkApplication> app_;
  std::unique_ptr<MainWindow> mainWindow_;
  std::unique_ptr<Tray> tray_;
  bool launched_ = false;
  std::optional<int> exitCode_;
  std::optional<std::string> setupError_;
};

}  // namespace gbx::host
