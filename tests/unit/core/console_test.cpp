/*
 * Writes lines to a string stream and compares the exact bytes: a fixed prefix, the text, then the
 * optional JSON data in the order its keys were given.
 */
#include "core/console.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace gbx::core {
namespace {

TEST(Console, WritesPrefixTextAndDataOnOneLine) {
  std::ostringstream out;
  Console console(out);
  console.line("upload ok", OrderedJson{{"filePath", "/d/a.png"}, {"responseStatus", 201}});
  console.line("init failed");
  EXPECT_EQ(out.str(),
            "[glimmerbox] upload ok {\"filePath\":\"/d/a.png\",\"responseStatus\":201}\n"
            "[glimmerbox] init failed\n");
}

TEST(Console, InvalidUtf8InDataIsReplacedNotThrown) {
  std::ostringstream out;
  Console console(out);
  // The byte FF never occurs in UTF-8, so it comes out as U+FFFD, bytes EF BF BD.
  console.line("upload failed", OrderedJson{{"filePath", std::string("/d/\xff.png")}});
  EXPECT_EQ(out.str(), "[glimmerbox] upload failed {\"filePath\":\"/d/\xEF\xBF\xBD.png\"}\n");
}

}  // namespace
}  // namespace gbx::core
