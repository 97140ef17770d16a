#pragma once
// The tray icon "main-tray" with its menu, on the desktop's status notifier area
// (libayatana-appindicator). The menu opens with a status line that cannot be
// picked (what the program is doing), then the three items; the icon's title,
// which panels show as its tooltip, says the same as the status line.
//
// On Linux the menu opens on any click on the icon, left click included, and
// "Open Glimmerbox" brings the window back. The status notifier protocol used
// here reports no separate clicks on the icon, so the icon-event handler is
// kept for desktops that deliver such events but is not called by this backend.
#include <gtk/gtk.h>

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/unhandled_errors.hpp"
#include "host/shell/gobject_ptr.hpp"
#include "host/shell/tray_handlers.hpp"

using AppIndicator =
    struct _AppIndicator;  // NOLINT(bugprone-reserved-identifier): the library's own type name

namespace gbx::host {

using TrayMenuHandler = std::function<void(std::string_view itemId)>;
using TrayIconHandler = std::function<void(const TrayEvent& event)>;

class Tray {
 public:
  // Writes the icon image as a PNG into iconDir (created 0700 if missing), then
  // builds the menu and the indicator. Gives the failing step's error. What
  // escapes onMenu goes to errors, which must outlive the tray.
  static std::expected<std::unique_ptr<Tray>, std::string> create(const std::filesystem::path& iconDir,
                                                                  TrayMenuHandler onMenu,
                                                                  const core::UnhandledErrors& errors);
  // Only create() builds a Tray.
  class Private {
    friend class Tray;
    explicit Private() = default;
  };
  Tray(Private /*unused*/, const core::UnhandledErrors& errors) : errors_(errors) {}
  ~Tray();
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;

  void onIconEvent(TrayIconHandler handler) { onIconEvent_ = std::move(handler); }
  // Shows line as the menu's status line and as the icon's title.
  void setStatus(const std::string& line);

  // Shows "Resume uploads" with the pause's line (resumeLabel) while paused,
  // else "Pause uploads" with its lengths.
  void showUploadPause(bool paused, const std::string& resumeLabel);

  [[nodiscard]] GtkMenu* menu() const { return menu_.get(); }
  // The id of one of the menu's items ("" for any other widget).
  [[nodiscard]] static std::string_view itemId(GtkWidget* item);
  [[nodiscard]] AppIndicator* indicator() const { return indicator_.get(); }
  [[nodiscard]] const std::filesystem::path& iconPath() const { return iconPath_; }

 private:
  static void onItemActivate(GtkMenuItem* item, gpointer self);
  // A menu item that reports its id when chosen, or nullptr.
  GtkWidget* newItem(std::string_view id, std::string_view text);
  bool addPauseItems();

  const core::UnhandledErrors& errors_;
  TrayMenuHandler onMenu_;
  TrayIconHandler onIconEvent_;
  std::filesystem::path iconPath_;
  GObjectPtr<GtkMenu> menu_;
  GtkWidget* statusItem_ = nullptr;  // owned by menu_
  GObjectPtr<AppIndicator> indicator_;
  GtkWidget* pauseItem_ = nullptr;   // owned by the menu
  GtkWidget* resumeItem_ = nullptr;  // owned by the menu
};

// Writes the compiled-in icon as a PNG file; gives its path.
[[nodiscard]] std::expected<std::filesystem::path, std::string> write_tray_icon(
    const std::filesystem::path& iconDir);

}  // namespace gbx::host
