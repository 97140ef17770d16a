/*
 * Checks what the tray does for its menu and its icon. Each handler is given an event and a
 * recording app, and the menu one also a recording opener; the tests then compare the windows
 * shown, links opened and exit codes noted there. Input that asks for nothing must leave those
 * records untouched.
 */
#include "host/shell/tray_handlers.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "unit/commands/fakes.hpp"

namespace gbx::host {
namespace {

constexpr const char* kWebsite = "https://glimmerbox.test";

TEST(TrayMenu, ThreeItemsInOrderWithTheirTexts) {
  // The size must hold before the items are indexed, so a wrong count ends the test here.
  ASSERT_EQ(kTrayMenuItems.size(), 3U);
  EXPECT_EQ(kTrayMenuItems[0].id, "settings");
  EXPECT_EQ(kTrayMenuItems[0].text, "Open Glimmerbox");
  EXPECT_EQ(kTrayMenuItems[1].id, "website");
  EXPECT_EQ(kTrayMenuItems[1].text, "Go to Website");
  EXPECT_EQ(kTrayMenuItems[2].id, "quit");
  EXPECT_EQ(kTrayMenuItems[2].text, "Quit");
  EXPECT_EQ(kTrayId, "main-tray");
}

struct MenuCase {
  std::string id;
  int shows;
  std::vector<std::string> opened;
  std::vector<int> exits;
  // GoogleTest finds PrintTo through the type's namespace and uses it to print the case; without
  // it the struct would be shown as raw bytes.
  friend void PrintTo(const MenuCase& c, std::ostream* out) { *out << "item \"" << c.id << "\""; }
};

class TrayMenuEventTest : public ::testing::TestWithParam<MenuCase> {};

TEST_P(TrayMenuEventTest, EachIdDoesItsOneThing) {
  test::RecordingApp app;
  test::RecordingOpener opener;
  handle_tray_menu_event(app, opener, kWebsite, GetParam().id);
  EXPECT_EQ(app.shows, GetParam().shows);
  EXPECT_EQ(opener.opened, GetParam().opened);
  EXPECT_EQ(app.exitCodes, GetParam().exits);
}

// Ids are matched exactly, case included: "Settings" and "QUIT" do nothing, and neither does the
// tray's own id. Only "quit" exits, with code 0.
INSTANTIATE_TEST_SUITE_P(Items, TrayMenuEventTest,
                         ::testing::Values(MenuCase{"settings", 1, {}, {}},
                                           MenuCase{"website", 0, {kWebsite}, {}},
                                           MenuCase{"quit", 0, {}, {0}}, MenuCase{"Settings", 0, {}, {}},
                                           MenuCase{"QUIT", 0, {}, {}}, MenuCase{"", 0, {}, {}},
                                           MenuCase{"main-tray", 0, {}, {}}));

TEST(TrayMenuEvent, WebsiteFailureIsIgnored) {
  test::RecordingApp app;
  test::RecordingOpener opener;
  // The opener is set to fail. The attempt is still recorded once, and the failure must neither
  // throw, show the window nor end the program.
  opener.failure = "no browser";
  handle_tray_menu_event(app, opener, kWebsite, "website");
  EXPECT_EQ(opener.opened.size(), 1U);
  EXPECT_EQ(app.shows, 0);
  EXPECT_TRUE(app.exitCodes.empty());
}

struct IconCase {
  // The name also becomes part of the test's name, so it must be unique and hold only letters,
  // digits or underscores.
  const char* name;
  TrayEvent event;
  bool shows;
  friend void PrintTo(const IconCase& c, std::ostream* out) { *out << c.name; }
};

class TrayIconEventTest : public ::testing::TestWithParam<IconCase> {};

TEST_P(TrayIconEventTest, OnlyAReleasedLeftClickShowsTheWindow) {
  test::RecordingApp app;
  handle_tray_icon_event(app, GetParam().event);
  EXPECT_EQ(app.shows, GetParam().shows ? 1 : 0);
  EXPECT_TRUE(app.exitCodes.empty());
}

using Kind = TrayEvent::Kind;
using Button = TrayEvent::Button;
using State = TrayEvent::ButtonState;

// Each later row differs from the first in a single field, so a failure points at the button,
// state or kind that was let through. The window is shown on release, not on press, and a double
// click does not count as a click.
INSTANTIATE_TEST_SUITE_P(
    Events, TrayIconEventTest,
    ::testing::Values(IconCase{"LeftReleased", {Kind::Click, Button::Left, State::Up, 10, 4}, true},
                      IconCase{"LeftPressed", {Kind::Click, Button::Left, State::Down, 10, 4}, false},
                      IconCase{"RightReleased", {Kind::Click, Button::Right, State::Up, 10, 4}, false},
                      IconCase{"MiddleReleased", {Kind::Click, Button::Middle, State::Up, 10, 4}, false},
                      IconCase{"DoubleClickLeft", {Kind::DoubleClick, Button::Left, State::Up, 10, 4}, false},
                      IconCase{"Enter", {Kind::Enter, Button::Left, State::Up, 10, 4}, false},
                      IconCase{"Move", {Kind::Move, Button::Left, State::Up, 10, 4}, false},
                      IconCase{"Leave", {Kind::Leave, Button::Left, State::Up, 10, 4}, false}),
    [](const auto& tested) { return std::string(tested.param.name); });

}  // namespace
}  // namespace gbx::host
