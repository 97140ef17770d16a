/*
 * Checks how arguments are told apart: has_launch_option looks for one exact option,
 * has_launch_links for anything that is not an option. For both, "--" ends the options, so what
 * follows it is a link even when it starts with dashes.
 */
#include "host/shell/launch_options.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace gbx::host {
namespace {

TEST(LaunchOptions, BackgroundOnlyAsTheExactOptionBeforeTheLinks) {
  struct Case {
    std::vector<const char*> args;
    bool asked;
  };
  // An option may come after a link but not after "--". The whole argument must match, so an added
  // value or another case fails.
  const Case cases[] = {
      {{}, false},
      {{"--background"}, true},
      {{"glimmerbox://auth/callback", "--background"}, true},
      {{"--automation", "--background"}, true},
      {{"--", "--background"}, false},
      {{"--background=1"}, false},
      {{"--Background"}, false},
      {{"-background"}, false},
      {{"background"}, false},
      {{"glimmerbox://--background"}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(has_launch_option(c.args, kBackgroundArgument), c.asked)
        << (c.args.empty() ? "(none)" : c.args.back());
  }
}

TEST(LaunchOptions, LinksAreWhatIsNotAnOption) {
  struct Case {
    std::vector<const char*> args;
    bool links;
  };
  // A lone "--" only separates and is no link itself.
  const Case cases[] = {
      {{}, false},
      {{"--background"}, false},
      {{"--background", "--automation"}, false},
      {{"--background", "glimmerbox://auth/callback"}, true},
      {{"glimmerbox://auth/callback"}, true},
      {{"--"}, false},
      {{"--background", "--", "--odd-link"}, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(has_launch_links(c.args), c.links) << (c.args.empty() ? "(none)" : c.args.back());
  }
}

}  // namespace
}  // namespace gbx::host
