#include "host/oauth/form_urlencoded.hpp"

#include <gtest/gtest.h>

namespace gbx::host {
namespace {

TEST(FormDecode, DecodesPlusEscapesAndRepairsText) {
  EXPECT_EQ(form_decode("a+b%20c%2Bd"), "a b c+d");
  EXPECT_EQ(form_decode("%e2%82%ac"), "\xe2\x82\xac");  // lower-case hex digits
  EXPECT_EQ(form_decode("%C3"), "\xef\xbf\xbd");        // a lone lead byte
  // A "%" without two hex digits stays as it is.
  EXPECT_EQ(form_decode("100%"), "100%");
  EXPECT_EQ(form_decode("%4"), "%4");
  EXPECT_EQ(form_decode("%zz"), "%zz");
  EXPECT_EQ(form_decode(""), "");
}

TEST(FirstFormValue, TakesTheFirstPairWithTheExactDecodedName) {
  EXPECT_EQ(first_form_value("x=1&u=first&u=second", "u"), "first");
  EXPECT_EQ(first_form_value("&&u=a=b", "u"), "a=b");  // only the first "=" splits
  EXPECT_EQ(first_form_value("U=upper&u+=space", "u"), std::nullopt);
  EXPECT_EQ(first_form_value("", "u"), std::nullopt);
}

}  // namespace
}  // namespace gbx::host
