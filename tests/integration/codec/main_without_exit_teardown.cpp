// The test pictures draw text with libvips, through pango, whose fontconfig
// thread can still be finishing when a short test program returns from main;
// the libraries' teardown at exit then races that thread (a crash in pango's
// thread after every test has passed). These programs end without the teardown.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  std::fflush(nullptr);
  std::_Exit(result);
}
