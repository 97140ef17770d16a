#include "ui/records/utf16_prefix.hpp"

#include <gtest/gtest.h>

#include "core/text.hpp"

namespace gbx::ui {
namespace {

TEST(Utf16Prefix, CountsAsThePageScriptCountsAndNeverSplitsACharacter) {
  const struct {
    std::string_view text;
    std::size_t maxUnits;
    std::string_view expected;
  } cases[] = {
      {"", 5, ""},
      {"hello", 0, ""},
      {"hello", 3, "hel"},
      {"hello", 5, "hello"},
      {"hello", 50, "hello"},
      {"héllo", 2, "hé"},               // two UTF-8 bytes, one unit
      {"日本語テキスト", 3, "日本語"},  // three UTF-8 bytes, one unit
      {"a😀b", 1, "a"},
      {"a😀b", 2, "a"},  // the pair does not fit: left out whole
      {"a😀b", 3, "a😀"},
      {"😀😀", 3, "😀"},
      {"😀😀", 4, "😀😀"},
  };
  for (const auto& c : cases) {
    const auto cut = utf16Prefix(c.text, c.maxUnits);
    EXPECT_EQ(cut, c.expected) << c.text << " / " << c.maxUnits;
    EXPECT_TRUE(core::isValidUtf8(cut));
  }
}

}  // namespace
}  // namespace gbx::ui
