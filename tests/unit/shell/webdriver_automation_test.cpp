/*
 * Checks which argument lists asks_for_automation accepts. The option must match exactly, in case
 * and dashes and without a value. A link ahead of it does no harm, but a "--" before it ends the
 * options, so what follows no longer counts.
 */
#include "host/shell/webdriver_automation.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace gbx::host {
namespace {

TEST(WebDriverAutomation, AskedForOnlyByTheExactOptionBeforeTheLinks) {
  struct Case {
    std::vector<const char*> args;
    bool asked;
  };
  const Case cases[] = {
      {{}, false},
      {{"--automation"}, true},
      {{"glimmerbox://auth/callback", "--automation"}, true},
      {{"--", "--automation"}, false},
      {{"--automation=1"}, false},
      {{"--Automation"}, false},
      {{"-automation"}, false},
      {{"glimmerbox://auth/callback?x=--automation"}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(asks_for_automation(c.args), c.asked) << (c.args.empty() ? "(none)" : c.args.back());
  }
}

}  // namespace
}  // namespace gbx::host
