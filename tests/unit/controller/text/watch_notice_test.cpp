#include "ui/controller/text/watch_notice.hpp"

#include <gtest/gtest.h>

namespace gbx::ui {
namespace {

TEST(WatchNoticeText, NamesEachFolderFromHomeAndJoinsThemAsASentence) {
  struct Case {
    std::vector<std::string> dirs;
    std::string home;
    std::string folders;
  };
  const std::vector<Case> cases = {
      {{"/home/ada/Desktop", "/home/ada/Pictures/Screenshots"},
       "/home/ada",
       "~/Desktop and ~/Pictures/Screenshots"},
      {{"/home/ada/Desktop"}, "/home/ada/", "~/Desktop"},
      {{"/a", "/b", "/c"}, "/home/ada", "/a, /b and /c"},
      // A neighbour whose name begins like home is not inside it.
      {{"/home/ada2/Desktop"}, "/home/ada", "/home/ada2/Desktop"},
      {{"/home/ada"}, "/home/ada", "~"},
      // Without a home every folder is written whole.
      {{"/srv/shots"}, "", "/srv/shots"},
      {{"/srv/shots"}, "/", "/srv/shots"},
      {{}, "/home/ada", "your screenshot folders"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(watchNoticeText(c.dirs, c.home),
              "Glimmerbox uploads new screenshots from " + c.folders + ". Change this in Settings.")
        << c.folders;
  }
}

}  // namespace
}  // namespace gbx::ui
