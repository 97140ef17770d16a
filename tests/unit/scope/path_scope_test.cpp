/*
 * Checks which paths a scope built from the desktop and pictures folders lets through. A path is
 * normalised before it is compared, and it must be absolute and lie strictly below one of the
 * scope's roots. A table run through one parameterised test covers the paths, and two further
 * tests look at which roots are kept.
 */
#include "platform/scope/path_scope.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace gbx::platform {
namespace {

// The whole desktop folder becomes a root, but of the pictures folder only its Screenshots
// subfolder does.
PathScope userScope() {
  return PathScope::screenshotFolders({"/home/ada/Desktop"}, {"/home/ada/Pictures"});
}

struct PathCase {
  std::string path;
  bool allowed;
  // GoogleTest finds this overload by argument-dependent lookup and prints a failing parameter
  // with it.
  friend void PrintTo(const PathCase& c, std::ostream* out) {
    *out << "\"" << c.path << "\" " << (c.allowed ? "allowed" : "refused");
  }
};

class ScreenshotFolderScopeTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(ScreenshotFolderScopeTest, ReadsOnlyBelowTheScreenshotFolders) {
  EXPECT_EQ(userScope().allows(GetParam().path), GetParam().allowed) << GetParam().path;
}

// The path /home/ada/Desktop/shots/../../.ssh/id normalises to /home/ada/.ssh/id and is refused,
// whereas a ".." at the very top of /../home has nothing to climb to and is dropped. Desktop-old
// shows that a shared text prefix is not enough: the root must be followed by a separator.
INSTANTIATE_TEST_SUITE_P(
    Paths, ScreenshotFolderScopeTest,
    ::testing::Values(
        // "$DESKTOP/*" and "$DESKTOP/**".
        PathCase{"/home/ada/Desktop/Screenshot 2024-05-01 at 10.00.00.png", true},
        PathCase{"/home/ada/Desktop/shots/2024/a.png", true},
        // "$PICTURE/Screenshots/*" and "$PICTURE/Screenshots/**".
        PathCase{"/home/ada/Pictures/Screenshots/a.png", true},
        PathCase{"/home/ada/Pictures/Screenshots/old/b.jpg", true},
        // Spellings that normalise to a path below a folder.
        PathCase{"/home/ada/Desktop/./a.png", true}, PathCase{"/home/ada/Desktop//a.png", true},
        PathCase{"/home/ada/Desktop/shots/../a.png", true}, PathCase{"/../home/ada/Desktop/a.png", true},
        // Files outside every pattern.
        PathCase{"/home/ada/notes.txt", false}, PathCase{"/home/ada/.ssh/id_ed25519", false},
        PathCase{"/home/ada/Pictures/holiday.png", false}, PathCase{"/etc/passwd", false},
        // The folders themselves are not files below them.
        PathCase{"/home/ada/Desktop", false}, PathCase{"/home/ada/Desktop/", false},
        PathCase{"/home/ada/Pictures/Screenshots", false},
        // ".." that climbs out, and look-alike folder names.
        PathCase{"/home/ada/Desktop/../notes.txt", false},
        PathCase{"/home/ada/Desktop/shots/../../.ssh/id", false},
        PathCase{"/home/ada/Pictures/Screenshots/../holiday.png", false},
        PathCase{"/home/ada/Desktop-old/a.png", false}, PathCase{"/home/ada/Desktopa.png", false},
        // Relative and empty paths are never allowed.
        PathCase{"Desktop/a.png", false}, PathCase{"", false}));

TEST(PathScope, FoldersAreNormalisedAndRootIsNeverAFolder) {
  // The first folder loses its ".." and its trailing slash. "/" is dropped, since as a root it
  // would let every absolute path through.
  const PathScope scope({"/home/ada/Desktop/../Desktop/", "/"});
  ASSERT_EQ(scope.roots().size(), 1U);
  EXPECT_EQ(scope.roots().front(), "/home/ada/Desktop");
  EXPECT_TRUE(scope.allows("/home/ada/Desktop/a.png"));
  EXPECT_FALSE(scope.allows("/etc/passwd"));
}

TEST(PathScope, NoFoldersAllowsNothing) {
  // An empty pictures folder must give no root at all, rather than one made of the Screenshots
  // part alone.
  const PathScope scope = PathScope::screenshotFolders({}, {""});
  EXPECT_TRUE(scope.roots().empty());
  EXPECT_FALSE(scope.allows("/home/ada/Desktop/a.png"));
}

}  // namespace
}  // namespace gbx::platform
