/*
 * Checks the text form of a store: which texts parse as one, that serialised values read back
 * equal, and which values are refused. A store is a single JSON object, with nothing but white
 * space allowed after it. Both parsing and unstorableReason limit nesting to kMaxStoreDepth, which
 * the tests probe on either side of the edge.
 */
#include "platform/store/store_text.hpp"

#include <gtest/gtest.h>

namespace gbx::platform {
namespace {

// The bare number counts as the first level: depth 1 gives 1 and depth 3 gives [[1]].
Json nested(std::size_t depth) {
  Json value = 1;
  for (std::size_t i = 1; i < depth; ++i) {
    value = Json::array({std::move(value)});
  }
  return value;
}

TEST(StoreText, OnlyAJsonObjectIsAStore) {
  // The object around the nested value is a level itself, so a value of kMaxStoreDepth - 1 levels
  // is the deepest that fits.
  const struct {
    std::string text;
    bool isStore;
  } cases[] = {
      {R"({"a": 1, "b": {"c": [true]}})", true},
      {"{}", true},
      {"\xef\xbb\xbf{\"a\": 1}", true},  // a byte-order mark is skipped
      {"  {\"a\": 1}\n", true},
      {"", false},
      {"{", false},
      {R"({"a": 1} trailing)", false},
      {"[]", false},
      {"42", false},
      {"null", false},
      {"{\"a\": \"\xc0\xaf\"}", false},  // not UTF-8
      {"{\"a\": " + nested(kMaxStoreDepth).dump() + "}", false},
      {"{\"a\": " + nested(kMaxStoreDepth - 1).dump() + "}", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parseStoreText(c.text).has_value(), c.isStore) << c.text.substr(0, 40);
  }
}

TEST(StoreText, SerializedStoreReadsBackAndKeepsIntegersWhole) {
  StoreValues values;
  values["time"] = std::make_shared<const Json>(std::int64_t{1'700'000'000'123});
  values["text"] = std::make_shared<const Json>("line\nbreak \"quoted\" ✓");
  values["nested"] = std::make_shared<const Json>(Json{{"list", {1, 2.5, nullptr}}});
  const auto text = serializeStore(values);
  ASSERT_TRUE(text);
  // Searches the raw text, because a time written as a floating-point number could still compare
  // equal once parsed.
  EXPECT_NE(text->find("\"time\":1700000000123"), std::string::npos) << *text;
  const auto back = parseStoreText(*text);
  ASSERT_TRUE(back);
  ASSERT_EQ(back->size(), 3U);
  for (const auto& [key, value] : values) {
    EXPECT_EQ(*back->at(key), *value) << key;
  }
  EXPECT_EQ(serializeStore({}).value(), "{}\n");
}

TEST(StoreText, SerializingTextThatIsNotUtf8FailsInsteadOfWritingIt) {
  StoreValues values;
  values["bad"] = std::make_shared<const Json>("\xff");
  const auto text = serializeStore(values);
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().rfind("cannot write the store as JSON: ", 0), 0U) << text.error();
}

TEST(StoreText, UnstorableReasonNamesWhatIsWrong) {
  EXPECT_EQ(unstorableReason(Json{{"a", {"b", 1, true, nullptr}}}), std::nullopt);
  // E2 82 is a three-byte character cut short. The next check shows that keys are examined as well
  // as values.
  EXPECT_EQ(unstorableReason(Json{{"a", {"\xe2\x82"}}}), "text is not valid UTF-8");
  EXPECT_EQ(unstorableReason(Json{{"k\xff", 1}}), "text is not valid UTF-8");
  EXPECT_EQ(unstorableReason(nested(kMaxStoreDepth)), std::nullopt);
  EXPECT_EQ(unstorableReason(nested(kMaxStoreDepth + 1)), "value nested deeper than 512 levels");
}

}  // namespace
}  // namespace gbx::platform
