#pragma once
// A tray icon's menu as the desktop's panel sees it: read and clicked over the
// session bus (the item's "Menu" property, then com.canonical.dbusmenu), the
// way a panel does when a person picks an item.
#include <gio/gio.h>

#include <string>
#include <string_view>
#include <vector>

namespace gbx::test {

class TrayMenu {
 public:
  // item is the entry a StatusNotifierWatcher received: a bus name followed by
  // the item's object path, or a bus name alone (the item at the usual path).
  // Connects to the bus at busAddress; throws when the item has no menu.
  TrayMenu(const std::string& busAddress, const std::string& item);
  ~TrayMenu();
  TrayMenu(const TrayMenu&) = delete;
  TrayMenu& operator=(const TrayMenu&) = delete;

  // The labels of the top-level items the menu shows, in menu order.
  [[nodiscard]] std::vector<std::string> labels() const;
  // The labels of the top-level items a person cannot pick (greyed out), in menu order.
  [[nodiscard]] std::vector<std::string> disabledLabels() const;
  // The icon's title (what a panel shows as its tooltip); "" when it has none.
  [[nodiscard]] std::string title() const;
  // Clicks the top-level item labelled label; throws when there is none.
  void click(std::string_view label) const;

 private:
  struct Item {
    int id = 0;
    std::string label;
    bool enabled = true;
    bool visible = true;
  };
  [[nodiscard]] std::vector<Item> items() const;

  GDBusConnection* connection_ = nullptr;
  std::string busName_;
  std::string itemPath_;
  std::string menuPath_;
};

}  // namespace gbx::test
