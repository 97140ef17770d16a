/*
 * Pins the notices tray_host_change_line gives when the tray's state moves from one value to
 * another, and the rule by which tray_host_present reads a state. Three moves yield a text:
 * Unknown to Absent, Absent to Present and Present to Absent. The other six yield an empty
 * optional.
 */
#include "host/shell/tray_host.hpp"

#include <gtest/gtest.h>

#include <string>

namespace gbx::host {
namespace {

using enum TrayHostPresence;

constexpr const char* kWithout =
    "glimmerbox-desktop: running without a system tray; closing the window minimises it instead of hiding "
    "it to the tray";
constexpr const char* kAppeared =
    "glimmerbox-desktop: a system tray is now available; closing the window hides it to the tray again";
constexpr const char* kGone =
    "glimmerbox-desktop: the system tray has gone; closing the window minimises it instead of hiding it to "
    "the tray";

TEST(TrayHost, OneLineWhenStartingWithoutAHostAndWheneverOneAppearsOrGoes) {
  struct Case {
    TrayHostPresence before;
    TrayHostPresence after;
    const char* line;  // nullptr: nothing is written
  };
  // These are the nine pairs that three states allow, so a new enumerator calls for new rows.
  // Unknown to Present stays silent because closing to the tray then simply works as expected.
  const Case cases[] = {
      {Unknown, Absent, kWithout}, {Unknown, Present, nullptr}, {Absent, Present, kAppeared},
      {Present, Absent, kGone},    {Absent, Absent, nullptr},   {Present, Present, nullptr},
      {Present, Unknown, nullptr}, {Absent, Unknown, nullptr},  {Unknown, Unknown, nullptr},
  };
  for (const auto& c : cases) {
    const auto line = tray_host_change_line(c.before, c.after);
    const std::string what =
        std::to_string(static_cast<int>(c.before)) + " -> " + std::to_string(static_cast<int>(c.after));
    if (c.line == nullptr) {
      EXPECT_FALSE(line.has_value()) << what;
    } else {
      // Must be an ASSERT, since the next line dereferences the optional.
      ASSERT_TRUE(line.has_value()) << what;
      EXPECT_EQ(*line, c.line) << what;
    }
  }
}

TEST(TrayHost, OnlyAHostKnownToBeThereCountsAsPresent) {
  EXPECT_TRUE(tray_host_present(Present));
  EXPECT_FALSE(tray_host_present(Absent));
  EXPECT_FALSE(tray_host_present(Unknown));
}

}  // namespace
}  // namespace gbx::host
