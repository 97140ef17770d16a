/*
 * Checks the text helpers on raw UTF-8 bytes, written as hex escapes so that the expected output
 * is exact.
 */
#include "core/text.hpp"

#include <gtest/gtest.h>

namespace gbx::core {
namespace {

struct LossyCase {
  std::string input;
  std::string expected;
};

TEST(Utf8Lossy, ReplacesEachMaximalInvalidSubpart) {
  // The literals around \xFF are split before the b because a hex escape takes in every hex digit
  // that follows, and b is one.
  const LossyCase cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {"\xE2\x82", "\xEF\xBF\xBD"},                              // truncated 3-byte sequence: one replacement
      {"\xE0\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // overlong: three
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8Lossy(c.input), c.expected) << c.input;
    // Text counts as valid exactly when the lossy conversion leaves it unchanged, so one table
    // serves both functions.
    EXPECT_EQ(isValidUtf8(c.input), c.input == c.expected) << c.input;
  }
}

TEST(UnicodeLower, UsesFullUnicodeMapping) {
  EXPECT_EQ(unicodeLower("SCREENSHOT.PNG"), "screenshot.png");
  EXPECT_EQ(unicodeLower("\xC3\x89T\xC3\x89"), "\xC3\xA9t\xC3\xA9");  // ÉTÉ
  EXPECT_EQ(unicodeLower("\xC4\xB0"), "i\xCC\x87");                   // İ -> i + combining dot
  EXPECT_EQ(unicodeLower("I"), "i");                                  // not Turkish
}

TEST(LowerAscii, ChangesOnlyAsciiLetters) {
  // Non-ASCII bytes stay as they are, so UTF-8 text is never broken.
  EXPECT_EQ(lowerAscii("HTTPS://%2E%2F/\xC3\x84\xC3\x9F-Z@[`{"), "https://%2e%2f/\xC3\x84\xC3\x9F-z@[`{");
  static_assert(lowerAscii('A') == 'a' && lowerAscii('Z') == 'z' && lowerAscii('@') == '@' &&
                lowerAscii('[') == '[');
  // 0xC4 is negative where char is signed, and it must still come back unchanged.
  EXPECT_EQ(lowerAscii(static_cast<char>(0xC4)), static_cast<char>(0xC4));
}

TEST(Trim, JsAndUnicodeWhiteSpaceDiffer) {
  EXPECT_EQ(trimJs("  \t/a b\n "), "/a b");
  EXPECT_EQ(trimJs("\xEF\xBB\xBFx\xE3\x80\x80"), "x");  // BOM and ideographic space
  // JavaScript trims the byte order mark, but it lacks the Unicode White_Space property, so this
  // function keeps it. NEL, bytes C2 85, is the opposite case.
  EXPECT_EQ(trimUnicodeWhiteSpace("\xEF\xBB\xBFx"), "\xEF\xBB\xBFx");
  EXPECT_EQ(trimUnicodeWhiteSpace("\xC2\x85x\r\n"), "x");  // NEL
  EXPECT_EQ(trimJs("\xC2\x85x"), "\xC2\x85x");
  EXPECT_EQ(trimJs(""), "");
}

}  // namespace
}  // namespace gbx::core
