/*
 * Checks the login entry both as a file on disk and as text. The fixture runs each asynchronous
 * call to its end on a virtual loop before the next check, so a test can write the entry, read it
 * back and remove it in plain order. The two tests without the fixture put tables of program paths
 * and entry texts through the quoting and the enabled check.
 */
#include "platform/autostart/xdg_autostart_entry.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "core/virtual_loop.hpp"
#include "platform/autostart/desktop_entry_text.hpp"
#include "support/temp_dir.hpp"
#include "support/unprivileged_scope.hpp"
#include "unit/session/run_task.hpp"

namespace gbx::platform {
namespace {

using std::filesystem::perms;

// Binary mode keeps the bytes as stored for the exact comparison. A file that cannot be opened
// reads as empty text, not as an error.
std::string readText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class XdgAutostartEntryTest : public ::testing::Test {
 protected:
  core::VirtualLoop loop;
  core::WorkerPool pool{1};
  test::TempDir dir;
  std::filesystem::path config = dir / "config";
  // Declared last because it is built from the members above: they are constructed before it and
  // destroyed after it.
  XdgAutostartEntry entry{loop, pool, config, "app.glimmerbox.desktop", "/usr/bin/glimmerbox-desktop"};
};

TEST_F(XdgAutostartEntryTest, TurningOnWritesTheEntryAndTurningOffRemovesIt) {
  // The suffix is doubled because the id given to the entry already ends in .desktop and the file
  // name adds its own.
  EXPECT_EQ(entry.entryPath(), config / "autostart/app.glimmerbox.desktop.desktop");
  EXPECT_FALSE(test::runTask(loop, entry.isEnabled()));

  ASSERT_TRUE(test::runTask(loop, entry.setEnabled(true)));
  EXPECT_EQ(readText(entry.entryPath()),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Glimmerbox\n"
            "Comment=Open Glimmerbox in the tray when you log in\n"
            "Exec=/usr/bin/glimmerbox-desktop --background\n"
            "Icon=glimmerbox-desktop\n"
            "Terminal=false\n"
            "X-GNOME-Autostart-enabled=true\n");
  EXPECT_TRUE(test::runTask(loop, entry.isEnabled()));
  // Written through a temporary file that does not stay behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(config / "autostart"), {}), 1);

  ASSERT_TRUE(test::runTask(loop, entry.setEnabled(false)));
  EXPECT_FALSE(std::filesystem::exists(entry.entryPath()));
  EXPECT_FALSE(test::runTask(loop, entry.isEnabled()));
  // Turning off what is already off is no failure.
  EXPECT_TRUE(test::runTask(loop, entry.setEnabled(false)));
}

TEST_F(XdgAutostartEntryTest, AFolderThatCannotBeWrittenFailsWithTheReasonAndLeavesNoEntry) {
  std::filesystem::create_directories(config / "autostart");
  // Mode 0701 on both parent folders lets another user pass through but not write, so the attempt
  // gets as far as the autostart folder and fails there.
  std::filesystem::permissions(dir.path(), perms::owner_all | perms::others_exec);
  std::filesystem::permissions(config, perms::owner_all | perms::others_exec);
  // Mode 0505 gives nobody write permission, the owner included.
  std::filesystem::permissions(
      config / "autostart", perms::owner_read | perms::owner_exec | perms::others_read | perms::others_exec);
  // Declared outside the block so that the result outlives the unprivileged scope and is checked
  // after it has ended.
  std::expected<void, std::string> written;
  {
    test::UnprivilegedScope unprivileged;
    written = test::runTask(loop, entry.setEnabled(true));
  }
  ASSERT_FALSE(written.has_value());
  EXPECT_NE(written.error().find((config / "autostart").string()), std::string::npos) << written.error();
  EXPECT_NE(written.error().find("Permission denied"), std::string::npos) << written.error();
  EXPECT_FALSE(std::filesystem::exists(entry.entryPath()));
  EXPECT_FALSE(test::runTask(loop, entry.isEnabled()));
}

TEST(AutostartEntryText, ExecQuotesAProgramPathThatNeedsIt) {
  struct Case {
    const char* path;
    const char* exec;
  };
  // A space needs quotes. A dollar sign is escaped inside the quotes and that backslash is itself
  // doubled, so a$b becomes a\\$b. A percent sign would begin a field code, so it is doubled,
  // which needs no quotes.
  for (const Case& c : {
           Case{"/usr/bin/glimmerbox-desktop", "/usr/bin/glimmerbox-desktop --background"},
           Case{"/opt/My Apps/glimmerbox", R"("/opt/My Apps/glimmerbox" --background)"},
           Case{"/home/a$b/glimmerbox", R"("/home/a\\$b/glimmerbox" --background)"},
           Case{"/opt/100%/glimmerbox", "/opt/100%%/glimmerbox --background"},
       }) {
    EXPECT_EQ(desktopExecValue(c.path, "--background"), c.exec) << c.path;
  }
}

TEST(AutostartEntryText, OnlyAWellFormedEntryThatIsNotSwitchedOffStartsTheProgram) {
  struct Case {
    const char* text;
    bool enabled;
  };
  // A missing Type or a missing enabled key still counts as on; Hidden=true, another group name or
  // empty text counts as off.
  for (const Case& c : {
           Case{"[Desktop Entry]\nType=Application\nExec=x\n", true},
           Case{"[Desktop Entry]\nExec=x\nX-GNOME-Autostart-enabled=true\n", true},
           Case{"[Desktop Entry]\nExec=x\nX-GNOME-Autostart-enabled=false\n", false},
           Case{"[Desktop Entry]\nExec=x\nHidden=true\n", false},
           Case{"[Desktop Entry]\nExec=x\nHidden=false\n", true},
           Case{"[Other]\nExec=x\n", false},
           Case{"not a desktop entry at all", false},
           Case{"", false},
       }) {
    EXPECT_EQ(autostartEntryEnabled(c.text), c.enabled) << c.text;
  }
  // Ties the two halves together: the text the writer makes must be one the reader accepts.
  EXPECT_TRUE(autostartEntryEnabled(autostartEntryText("/usr/bin/glimmerbox-desktop")));
}

}  // namespace
}  // namespace gbx::platform
