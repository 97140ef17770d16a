/*
 * Reads and clicks a tray icon's menu through blocking D-Bus calls on one connection held for the
 * object's lifetime. The constructor splits the item's address and asks the item for the object
 * path of its menu, which the later menu calls use. Reading labels and clicking both go through
 * items(), which fetches the layout anew on every call, so ids and states are current and nothing
 * is cached. Failed calls surface as std::runtime_error carrying GLib's message.
 */
#include "e2e/shell/tray_menu.hpp"

#include <stdexcept>

#include "support/private_session_bus.hpp"

namespace gbx::test {
namespace {

constexpr const char* kMenuInterface = "com.canonical.dbusmenu";
constexpr int kCallTimeoutMs = 10'000;

// Takes over error and frees it, so the caller's pointer must not be used afterwards. The message
// is copied first because it belongs to the error; a null error gives "unknown error".
std::string failureText(GError* error) {
  std::string text = error != nullptr ? error->message : "unknown error";
  g_clear_error(&error);
  return text;
}

}  // namespace

TrayMenu::TrayMenu(const std::string& busAddress, const std::string& item) {
  GError* error = nullptr;
  connection_ = connectToBus(busAddress, &error);
  if (connection_ == nullptr) {
    throw std::runtime_error("tray menu: cannot connect to the bus: " + failureText(error));
  }
  // The first slash separates the two parts, since a bus name cannot contain one.
  // ":1.52/org/x/item" gives ":1.52" and "/org/x/item"; ":1.52" alone gives npos, so substr keeps
  // the whole name and the default path is used.
  const auto slash = item.find('/');
  busName_ = item.substr(0, slash);
  itemPath_ = slash == std::string::npos ? "/StatusNotifierItem" : item.substr(slash);

  GVariant* reply = g_dbus_connection_call_sync(
      connection_, busName_.c_str(), itemPath_.c_str(), "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", "org.kde.StatusNotifierItem", "Menu"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error);
  if (reply == nullptr) {
    // A constructor that throws gets no destructor call, so the connection is released here by
    // hand.
    g_object_unref(connection_);
    throw std::runtime_error("tray menu: the item " + item + " has no menu: " + failureText(error));
  }
  GVariant* menu = nullptr;
  g_variant_get(reply, "(v)", &menu);
  // The string belongs to menu and is copied into menuPath_ before the variant is released below.
  menuPath_ = g_variant_get_string(menu, nullptr);
  g_variant_unref(menu);
  g_variant_unref(reply);
}

TrayMenu::~TrayMenu() {
  g_dbus_connection_close_sync(connection_, nullptr, nullptr);
  g_object_unref(connection_);
}

std::vector<TrayMenu::Item> TrayMenu::items() const {
  GError* error = nullptr;
  // The root (id 0) and its direct children, with every property.
  GVariant* reply = g_dbus_connection_call_sync(
      connection_, busName_.c_str(), menuPath_.c_str(), kMenuInterface, "GetLayout",
      g_variant_new("(ii@as)", 0, 1, g_variant_new_strv(nullptr, 0)), G_VARIANT_TYPE("(u(ia{sv}av))"),
      G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error);
  if (reply == nullptr) {
    throw std::runtime_error("tray menu: GetLayout failed: " + failureText(error));
  }
  // The reply holds a revision number at index 0 and the root at index 1. The root in turn is its
  // id, its properties and its children, hence index 2.
  GVariant* root = g_variant_get_child_value(reply, 1);
  GVariant* children = g_variant_get_child_value(root, 2);
  std::vector<Item> items;
  for (gsize i = 0; i < g_variant_n_children(children); ++i) {
    // Each child comes wrapped in a variant of its own. Both the wrapper and its content are new
    // references, released at the end of the round.
    GVariant* boxed = g_variant_get_child_value(children, i);
    GVariant* child = g_variant_get_variant(boxed);
    Item item;
    GVariant* properties = nullptr;
    g_variant_get_child(child, 0, "i", &item.id);
    properties = g_variant_get_child_value(child, 1);
    // "&s" lends a pointer into properties, so the label must be copied before properties is
    // released. An item without a label, such as a separator, keeps "".
    const gchar* label = nullptr;
    if (g_variant_lookup(properties, "label", "&s", &label)) {
      item.label = label;
    }
    // The menu protocol leaves out properties that have their default value, so a missing
    // "enabled" or "visible" means true.
    gboolean enabled = TRUE;
    if (g_variant_lookup(properties, "enabled", "b", &enabled)) {
      item.enabled = enabled != FALSE;
    }
    gboolean visible = TRUE;
    if (g_variant_lookup(properties, "visible", "b", &visible)) {
      item.visible = visible != FALSE;
    }
    items.push_back(std::move(item));
    g_variant_unref(properties);
    g_variant_unref(child);
    g_variant_unref(boxed);
  }
  g_variant_unref(children);
  g_variant_unref(root);
  g_variant_unref(reply);
  return items;
}

std::vector<std::string> TrayMenu::labels() const {
  std::vector<std::string> labels;
  for (const Item& item : items()) {
    if (item.visible) {
      labels.push_back(item.label);
    }
  }
  return labels;
}

// Visibility plays no part here: a disabled item that is also hidden is listed, though labels()
// leaves it out.
std::vector<std::string> TrayMenu::disabledLabels() const {
  std::vector<std::string> labels;
  for (const Item& item : items()) {
    if (!item.enabled) {
      labels.push_back(item.label);
    }
  }
  return labels;
}

std::string TrayMenu::title() const {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      connection_, busName_.c_str(), itemPath_.c_str(), "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", "org.kde.StatusNotifierItem", "Title"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error);
  if (reply == nullptr) {
    throw std::runtime_error("tray menu: the item has no title: " + failureText(error));
  }
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  // Asking a variant of another type for a string would yield null, which std::string cannot be
  // built from; such a value becomes "".
  std::string title =
      g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) ? g_variant_get_string(value, nullptr) : "";
  g_variant_unref(value);
  g_variant_unref(reply);
  return title;
}

// With duplicate labels the first in menu order gets the click. The id comes from the layout
// fetched just before, and neither the enabled nor the visible flag is consulted.
void TrayMenu::click(std::string_view label) const {
  for (const Item& item : items()) {
    if (item.label != label) {
      continue;
    }
    GError* error = nullptr;
    // What a panel sends when the item is picked: "clicked", an empty payload, the event time.
    GVariant* reply =
        g_dbus_connection_call_sync(connection_, busName_.c_str(), menuPath_.c_str(), kMenuInterface, "Event",
                                    g_variant_new("(isvu)", item.id, "clicked", g_variant_new_int32(0), 0U),
                                    nullptr, G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error);
    if (reply == nullptr) {
      throw std::runtime_error("tray menu: clicking \"" + std::string(label) +
                               "\" failed: " + failureText(error));
    }
    g_variant_unref(reply);
    return;
  }
  throw std::runtime_error("tray menu: no item labelled \"" + std::string(label) + "\"");
}

}  // namespace gbx::test
