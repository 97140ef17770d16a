/*
 * Checks how the pictures folder is found from a user-dirs.dirs file: first the parsing of the
 * text, then the choice of config folder, then both together on disk. The parser table passes file
 * contents as strings with a fixed home folder, so it needs no files. The fixture tests write real
 * files below a temporary directory and hand over home and config folder as arguments, which
 * leaves the process environment alone. Where the parser finds no usable value, the resolver must
 * answer with Pictures under home.
 */
#include "host/discovery/user_dirs.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace gbx::host {
namespace {

struct LineCase {
  const char* name;
  // A std::string and not a C string, because one row carries a NUL byte in the middle.
  std::string contents;
  std::optional<std::string> expected;  // with home "/home/u"
};

// Keeps multi-line contents and the embedded NUL out of the test output.
void PrintTo(const LineCase& c, std::ostream* os) {
  *os << c.name;
}

class UserDirsFile : public ::testing::TestWithParam<LineCase> {};

TEST_P(UserDirsFile, GivesThePicturesFolderAsGLibReadsIt) {
  const auto folder = user_dir_from_user_dirs(GetParam().contents, "XDG_PICTURES_DIR", "/home/u");
  if (GetParam().expected) {
    ASSERT_TRUE(folder.has_value());
    // Comparing the native string is stricter than comparing paths, which would treat doubled
    // separators inside a path as equal to single ones.
    EXPECT_EQ(folder->native(), *GetParam().expected);
  } else {
    EXPECT_FALSE(folder.has_value()) << *folder;
  }
}

using std::nullopt;
using namespace std::string_literals;

// A later valid line replaces an earlier one, but an invalid line changes nothing: with "$HOME/A"
// in quotes followed by $HOME/B without them, the answer stays /home/u/A. In the non-ASCII row the
// letter c is spelled \x63, since a plain c after \x89 would be read as a further hex digit. The
// NUL row needs the s suffix, which keeps the bytes after the NUL in the string; the second
// assignment must still be ignored.
INSTANTIATE_TEST_SUITE_P(
    Lines, UserDirsFile,
    ::testing::Values(
        LineCase{"UnderHome", "XDG_PICTURES_DIR=\"$HOME/Pictures\"\n", "/home/u/Pictures"},
        LineCase{"Localised", "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\nXDG_PICTURES_DIR=\"$HOME/Bilder\"\n",
                 "/home/u/Bilder"},
        LineCase{"NonAsciiBytesAsWritten", "XDG_PICTURES_DIR=\"$HOME/\xc3\x89\x63rans\"",
                 "/home/u/\xc3\x89\x63rans"},
        LineCase{"Absolute", "XDG_PICTURES_DIR=\"/srv/pics\"", "/srv/pics"},
        LineCase{"CommentsAndOtherKeysIgnored",
                 "# This file is written by xdg-user-dirs-update\n"
                 "XDG_PICTURES=\"$HOME/Wrong\"\nXDG_PICTURES_DIRX=\"$HOME/Wrong\"\n"
                 "#XDG_PICTURES_DIR=\"$HOME/Wrong\"\nXDG_PICTURES_DIR=\"$HOME/Right\"\n",
                 "/home/u/Right"},
        LineCase{"BlanksAroundKeyAndEquals", " \tXDG_PICTURES_DIR \t= \t\"$HOME/Fotos\"", "/home/u/Fotos"},
        LineCase{"LastLineWins", "XDG_PICTURES_DIR=\"$HOME/A\"\nXDG_PICTURES_DIR=\"$HOME/B\"\n", "/home/u/B"},
        LineCase{"BadLineKeepsEarlierValue", "XDG_PICTURES_DIR=\"$HOME/A\"\nXDG_PICTURES_DIR=$HOME/B\n",
                 "/home/u/A"},
        LineCase{"TrailingSeparatorsDropped", "XDG_PICTURES_DIR=\"$HOME/Pictures//\"", "/home/u/Pictures"},
        LineCase{"HomeAloneIsHome", "XDG_PICTURES_DIR=\"$HOME\"", "/home/u"},
        LineCase{"HomeSlashIsHome", "XDG_PICTURES_DIR=\"$HOME/\"", "/home/u"},
        LineCase{"RootStaysRoot", "XDG_PICTURES_DIR=\"//\"", "/"},
        LineCase{"ValueRunsToTheLastQuote", "XDG_PICTURES_DIR=\"$HOME/a\" b\"", "/home/u/a\" b"},
        LineCase{"NoUnquoting", "XDG_PICTURES_DIR=\"$HOME/My\\\\ Pics\"", "/home/u/My\\\\ Pics"},
        LineCase{"CarriageReturnAfterTheQuote", "XDG_PICTURES_DIR=\"$HOME/Pictures\"\r\n",
                 "/home/u/Pictures"},
        LineCase{"HomeMustBeFollowedBySlash", "XDG_PICTURES_DIR=\"$HOMEfoo\"", nullopt},
        LineCase{"RelativeValueIgnored", "XDG_PICTURES_DIR=\"Pictures\"", nullopt},
        LineCase{"UnquotedValueIgnored", "XDG_PICTURES_DIR=/srv/pics", nullopt},
        LineCase{"NoClosingQuote", "XDG_PICTURES_DIR=\"$HOME/Pictures", nullopt},
        LineCase{"OtherVariableIgnored", "XDG_PICTURES_DIR=\"$XDG_HOME/Pictures\"", nullopt},
        LineCase{"NothingAfterANul", "XDG_PICTURES_DIR=\"$HOME/A\"\n\0XDG_PICTURES_DIR=\"$HOME/B\"\n"s,
                 "/home/u/A"},
        LineCase{"Empty", "", nullopt}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(UserConfigFolder, IsXdgConfigHomeWhenAbsolute) {
  EXPECT_EQ(user_config_folder("/etc/u", "/home/u"), "/etc/u");
  // Null, empty and relative values are treated alike and give .config under home.
  EXPECT_EQ(user_config_folder(nullptr, "/home/u"), "/home/u/.config");
  EXPECT_EQ(user_config_folder("", "/home/u"), "/home/u/.config");
  EXPECT_EQ(user_config_folder("relative/config", "/home/u"), "/home/u/.config");
}

class PicturesFolder : public ::testing::Test {
 protected:
  // Creates the folder first, so a test can name a config folder that does not exist yet.
  void write(const std::filesystem::path& configDir, std::string_view contents) {
    std::filesystem::create_directories(configDir);
    gbx::test::writeFile(configDir / "user-dirs.dirs", contents);
  }

  // Must stay declared before home_, whose initialiser reads its path; members are initialised in
  // the order of declaration.
  gbx::test::TempDir temp_;
  std::filesystem::path home_ = temp_.path() / "home";
};

TEST_F(PicturesFolder, ComesFromTheConfigFolderOrFallsBackToPictures) {
  // Nothing exists below the temporary directory yet, not even home, so the fallback is a computed
  // path and not a folder found on disk.
  EXPECT_EQ(resolve_pictures_folder(home_, nullptr), home_ / "Pictures");

  write(home_ / ".config", "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n");
  EXPECT_EQ(resolve_pictures_folder(home_, nullptr), home_ / "Bilder");

  // XDG_CONFIG_HOME moves the file; a folder there without the file means the fallback.
  const auto elsewhere = temp_.path() / "config";
  std::filesystem::create_directories(elsewhere);
  // The file under home still names Bilder, but it is not consulted once another config folder is
  // given.
  EXPECT_EQ(resolve_pictures_folder(home_, elsewhere.c_str()), home_ / "Pictures");
  write(elsewhere, "XDG_PICTURES_DIR=\"/srv/photos\"\n");
  // An absolute value is taken as it stands, without home in front.
  EXPECT_EQ(resolve_pictures_folder(home_, elsewhere.c_str()), "/srv/photos");
}

TEST_F(PicturesFolder, AFileThatDoesNotSetItOrCannotBeReadMeansPictures) {
  write(home_ / ".config", "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n");
  EXPECT_EQ(resolve_pictures_folder(home_, nullptr), home_ / "Pictures");

  // The regular file has to go first, because a folder cannot be created where a file of that name
  // stands.
  std::filesystem::remove(home_ / ".config" / "user-dirs.dirs");
  std::filesystem::create_directories(home_ / ".config" / "user-dirs.dirs");  // a folder in its place
  EXPECT_EQ(resolve_pictures_folder(home_, nullptr), home_ / "Pictures");
}

}  // namespace
}  // namespace gbx::host
