/*
 * Builds the tray icon and its menu in one pass: the icon's pixels are encoded as PNG and written
 * to a file, the menu is filled, and the indicator is created last, from both. Each item that can
 * be chosen carries its id as object data and shares one activate handler, which passes that id to
 * the menu handler. Later updates create nothing; they relabel, show or hide items that are
 * already in the menu.
 */
#include "host/shell/tray.hpp"

#include <libayatana-appindicator/app-indicator.h>

#include <cerrno>
#include <cstring>

#include "host/shell/tray_icon_image.hpp"

namespace gbx::host {
namespace {

constexpr const char* kItemIdKey = "gbx-tray-item-id";
constexpr const char* kStatusItemId = "status";

std::expected<std::string, std::string> pngOfIcon() {
  // The pixbuf borrows these pixels without copying them, so the array must live until the
  // encoding is done.
  const TrayIconPixels pixels = tray_icon_rgba();
  GObjectPtr<GdkPixbuf> pixbuf =
      adopt(gdk_pixbuf_new_from_data(pixels.data(), GDK_COLORSPACE_RGB, TRUE, 8, kTrayIconSide, kTrayIconSide,
                                     kTrayIconSide * 4, nullptr, nullptr));
  g_autofree gchar* buffer = nullptr;
  gsize size = 0;
  g_autoptr(GError) failure = nullptr;
  if (!gdk_pixbuf_save_to_buffer(pixbuf.get(), &buffer, &size, "png", &failure, nullptr)) {
    return std::unexpected("cannot encode the tray icon: " +
                           std::string(failure != nullptr ? failure->message : "unknown error"));
  }
  // PNG data contains zero bytes, so the length is given instead of relying on a terminator.
  return std::string(buffer, size);
}

}  // namespace

std::expected<std::filesystem::path, std::string> write_tray_icon(const std::filesystem::path& iconDir) {
  // This also succeeds when the folder is already there.
  if (g_mkdir_with_parents(iconDir.c_str(), 0700) != 0) {
    return std::unexpected("cannot create the tray icon folder " + iconDir.string() + ": " +
                           std::strerror(errno));
  }
  const auto png = pngOfIcon();
  if (!png) {
    return std::unexpected(png.error());
  }
  const std::filesystem::path path = iconDir / (std::string(kTrayId) + ".png");
  g_autoptr(GError) failure = nullptr;
  // The consistent mode replaces the file as a whole, so a crash leaves the old icon or the new
  // one, not a part of it.
  if (!g_file_set_contents_full(path.c_str(), png->data(), static_cast<gssize>(png->size()),
                                G_FILE_SET_CONTENTS_CONSISTENT, 0600, &failure)) {
    return std::unexpected("cannot write the tray icon: " +
                           std::string(failure != nullptr ? failure->message : "unknown error"));
  }
  return path;
}

std::expected<std::unique_ptr<Tray>, std::string> Tray::create(const std::filesystem::path& iconDir,
                                                               TrayMenuHandler onMenu,
                                                               const core::UnhandledErrors& errors) {
  auto iconPath = write_tray_icon(iconDir);
  if (!iconPath) {
    return std::unexpected(iconPath.error());
  }
  // From here on, an early return destroys the half-built tray; its destructor copes with an
  // indicator that was not created yet.
  auto tray = std::make_unique<Tray>(Private{}, errors);
  tray->onMenu_ = std::move(onMenu);
  tray->iconPath_ = *iconPath;

  tray->menu_ = retain(GTK_MENU(gtk_menu_new()));
  tray->statusItem_ = gtk_menu_item_new_with_label("");
  if (tray->statusItem_ == nullptr) {
    return std::unexpected(std::string("cannot create the tray menu's status line"));
  }
  g_object_set_data_full(G_OBJECT(tray->statusItem_), kItemIdKey, g_strdup(kStatusItemId), g_free);
  // Greyed out and without an activate handler, the line can only be read.
  gtk_widget_set_sensitive(tray->statusItem_, FALSE);
  gtk_menu_shell_append(GTK_MENU_SHELL(tray->menu_.get()), tray->statusItem_);
  for (const auto& entry : kTrayMenuItems) {
    GtkWidget* item = tray->newItem(entry.id, entry.text);
    if (item == nullptr) {
      return std::unexpected("cannot create the tray menu item " + std::string(entry.id));
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(tray->menu_.get()), item);
  }
  if (!tray->addPauseItems()) {
    return std::unexpected("cannot create the tray menu's pause items");
  }
  // Showing everything also reveals the resume item, so it is hidden afterwards: a new tray starts
  // as not paused.
  gtk_widget_show_all(GTK_WIDGET(tray->menu_.get()));
  gtk_widget_hide(tray->resumeItem_);

  tray->indicator_ = adopt(app_indicator_new(std::string(kTrayId).c_str(), tray->iconPath_.c_str(),
                                             APP_INDICATOR_CATEGORY_APPLICATION_STATUS));
  if (!tray->indicator_) {
    return std::unexpected("cannot create the tray icon");
  }
  app_indicator_set_menu(tray->indicator_.get(), tray->menu_.get());
  app_indicator_set_status(tray->indicator_.get(), APP_INDICATOR_STATUS_ACTIVE);
  return tray;
}

GtkWidget* Tray::newItem(std::string_view id, std::string_view text) {
  GtkWidget* item = gtk_menu_item_new_with_label(std::string(text).c_str());
  if (item == nullptr) {
    return nullptr;
  }
  // The id is copied because a view need not end in a zero byte, which itemId relies on; GLib
  // frees the copy along with the item.
  g_object_set_data_full(G_OBJECT(item), kItemIdKey, g_strndup(id.data(), id.size()), g_free);
  g_signal_connect(item, "activate", G_CALLBACK(onItemActivate), this);
  return item;
}

// Must run after the status line and the kTrayMenuItems entries are appended, since the insert
// positions count on them. False means a widget could not be created.
bool Tray::addPauseItems() {
  // Before "Quit", the menu's last item: the status line comes first, then the items.
  const gint beforeQuit = static_cast<gint>(kTrayMenuItems.size());
  pauseItem_ = newItem(kTrayPauseMenuId, "Pause uploads");
  resumeItem_ = newItem(kTrayResumeId, "Resume uploads");
  GtkWidget* lengths = gtk_menu_new();
  if (pauseItem_ == nullptr || resumeItem_ == nullptr || lengths == nullptr) {
    return false;
  }
  for (const auto& entry : kTrayPauseLengths) {
    GtkWidget* item = newItem(entry.id, entry.text);
    if (item == nullptr) {
      return false;
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(lengths), item);
  }
  gtk_menu_item_set_submenu(GTK_MENU_ITEM(pauseItem_), lengths);
  // With three entries beforeQuit is 3: the status line is at 0, "settings" at 1 and "website" at
  // 2, so pause goes to 3, resume to 4, and "quit" moves to 5.
  gtk_menu_shell_insert(GTK_MENU_SHELL(menu_.get()), pauseItem_, beforeQuit);
  gtk_menu_shell_insert(GTK_MENU_SHELL(menu_.get()), resumeItem_, beforeQuit + 1);
  return true;
}

// Both items keep their places and exactly one of them is visible. The resume label is set even
// when not paused, on the hidden item.
void Tray::showUploadPause(bool paused, const std::string& resumeLabel) {
  if (pauseItem_ == nullptr || resumeItem_ == nullptr) {
    return;
  }
  gtk_widget_set_visible(pauseItem_, !paused);
  gtk_widget_set_visible(resumeItem_, paused);
  gtk_menu_item_set_label(GTK_MENU_ITEM(resumeItem_), resumeLabel.c_str());
}

void Tray::setStatus(const std::string& line) {
  gtk_menu_item_set_label(GTK_MENU_ITEM(statusItem_), line.c_str());
  app_indicator_set_title(indicator_.get(), line.c_str());
}

Tray::~Tray() {
  // The indicator is let go first, since it was given the menu that is destroyed next.
  indicator_.reset();
  if (menu_) {
    // The items point back at this object; they must not outlive it.
    gtk_widget_destroy(GTK_WIDGET(menu_.get()));
  }
}

// The returned view points into the string the item owns, so it must not be kept longer than the
// item.
std::string_view Tray::itemId(GtkWidget* item) {
  const auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), kItemIdKey));
  return id != nullptr ? id : "";
}

// The guard keeps an exception of the menu handler from unwinding through GTK's C code.
void Tray::onItemActivate(GtkMenuItem* item, gpointer self) {
  auto* tray = static_cast<Tray*>(self);
  if (tray->onMenu_) {
    core::guarded(tray->errors_, [&] { tray->onMenu_(itemId(GTK_WIDGET(item))); });
  }
}

}  // namespace gbx::host
