/*
 * Pins down the rules for history records: how a path becomes a key, how times, status and
 * attempts are read from stored JSON, and which entries are pruned. The readers meet wrong types
 * and extreme numbers and must answer with a default or with nothing instead of failing. Pruning
 * changes the object in place and returns whether it removed something, judging entries by age and
 * by a maximum count.
 */
#include "ui/records/history_rules.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace gbx::ui {
namespace {

// Only the ends are trimmed, so the blanks in "in side .png" stay. The lone byte E9 is not valid
// UTF-8 and comes back as the replacement character U+FFFD.
TEST(HistoryKey, TrimsLikeJavaScriptAndKeepsTheLettersAsTheyAre) {
  const struct {
    std::string_view path;
    std::string_view key;
  } cases[] = {
      {"/Users/Ann/Desktop/Shot.PNG", "/Users/Ann/Desktop/Shot.PNG"},
      {"  \t/d/a.png\r\n", "/d/a.png"},
      {"\u00a0\u2003\u3000\ufeff/d/a.png\u2028\u2029", "/d/a.png"},
      {"\u0085/d/a.png", "\u0085/d/a.png"},  // NEL is not white space to JavaScript's trim
      {"/d/in side .png", "/d/in side .png"},
      {"/D/ÅÄÖ/Shot.PNG", "/D/ÅÄÖ/Shot.PNG"},
      {"/d/caf\xe9.png", "/d/caf\ufffd.png"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(historyKey(c.path), c.key) << c.path;
  }
}

TEST(StoredInteger, ReadsNumbersAsWholeMillisecondsAndNothingElse) {
  // Fractions round down rather than towards zero: 1000.9 gives 1000, but -0.5 gives -1. Numbers
  // outside the signed 64-bit range are clamped to its nearer end. Digits in a string do not count
  // as a number, nor does a boolean.
  const struct {
    Json value;
    std::optional<std::int64_t> expected;
  } cases[] = {
      {1'700'000'000'000, 1'700'000'000'000},
      {-5, -5},
      {0, 0},
      {1.5e3, 1500},
      {1000.9, 1000},
      {-0.5, -1},
      {1e300, std::numeric_limits<std::int64_t>::max()},
      {-1e300, std::numeric_limits<std::int64_t>::min()},
      {std::numeric_limits<std::uint64_t>::max(), std::numeric_limits<std::int64_t>::max()},
      {"1700000000000", std::nullopt},
      {nullptr, std::nullopt},
      {true, std::nullopt},
      {Json::array({1}), std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(storedInteger(&c.value), c.expected) << c.value.dump();
  }
  EXPECT_EQ(storedInteger(nullptr), std::nullopt);
}

TEST(EntryTime, IsUploadedAtWhenItIsANumberElseLastAttemptAt) {
  // An uploadedAt that is not a number is passed over as if it were absent. An entry that is not
  // an object has no time, even when it is an array holding a number.
  const struct {
    Json entry;
    std::optional<std::int64_t> expected;
  } cases[] = {
      {{{"uploadedAt", 10}, {"lastAttemptAt", 20}}, 10},
      {{{"lastAttemptAt", 20}}, 20},
      {{{"uploadedAt", nullptr}, {"lastAttemptAt", 20}}, 20},
      {{{"uploadedAt", "x"}, {"lastAttemptAt", 20}}, 20},
      {{{"uploadedAt", 0}, {"lastAttemptAt", 20}}, 0},  // present, so it decides
      {Json::object(), std::nullopt},
      {"uploaded", std::nullopt},
      {Json::array({10}), std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(entryTime(c.entry), c.expected) << c.entry.dump();
  }
}

// A status that is not text reads as empty, and attempts that are missing, negative or not a
// number read as 0.
TEST(EntryFields, StatusAndAttemptsCopeWithOddValues) {
  EXPECT_EQ(entryStatus({{"status", "uploaded"}}), "uploaded");
  EXPECT_EQ(entryStatus({{"status", 1}}), "");
  EXPECT_EQ(entryStatus("uploaded"), "");
  EXPECT_EQ(entryAttempts({{"attempts", 4}}), 4);
  EXPECT_EQ(entryAttempts({{"attempts", -2}}), 0);
  EXPECT_EQ(entryAttempts({{"attempts", "4"}}), 0);
  EXPECT_EQ(entryAttempts(Json::object()), 0);
}

TEST(EntryFields, OneMoreAttemptNeverWrapsRound) {
  // The count saturates: kMax - 1 becomes kMax, and kMax stays put, since adding one to it would
  // overflow a signed integer. A stored -7 is first read as 0 and so gives 1.
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  const struct {
    Json stored;
    std::int64_t after;
  } cases[] = {
      {Json{{"attempts", 2}}, 3},
      {Json{{"attempts", -7}}, 1},
      {Json{{"attempts", "9"}}, 1},
      {Json::object(), 1},
      {Json{{"attempts", kMax - 1}}, kMax},
      {Json{{"attempts", kMax}}, kMax},
      {Json{{"attempts", 1e300}}, kMax},  // as a damaged ledger held it
      {Json{{"attempts", std::numeric_limits<std::uint64_t>::max()}}, kMax},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(attemptsAfter(&c.stored), c.after) << c.stored.dump();
  }
  // Without a stored entry the attempt being counted is the first.
  EXPECT_EQ(attemptsAfter(nullptr), 1);
}

Json uploadedAt(std::int64_t t) {
  return {{"status", "uploaded"}, {"uploadedAt", t}, {"lastAttemptAt", t}};
}

TEST(PruneEntries, RetentionEdgeIsExactToTheMillisecond) {
  const std::int64_t now = 1'700'000'000'000;
  // An entry exactly as old as the retention time stays, and one a millisecond older goes. A time
  // in the future is kept, while an entry without a time is removed just like the one at time 0.
  Json byPath = {{"edge", uploadedAt(now - kHistoryRetentionMs)},
                 {"older", uploadedAt(now - kHistoryRetentionMs - 1)},
                 {"future", uploadedAt(now + 1000)},
                 {"zero", uploadedAt(0)},
                 {"none", {{"status", "failed"}}}};
  EXPECT_TRUE(pruneEntries(byPath, now));
  EXPECT_EQ(byPath.size(), 2U);
  EXPECT_TRUE(byPath.contains("edge"));
  EXPECT_TRUE(byPath.contains("future"));
  EXPECT_FALSE(pruneEntries(byPath, now)) << "nothing left to remove";
}

TEST(PruneEntries, CutKeepsTheNewestAndBreaksTiesByKey) {
  const std::int64_t now = 1'700'000'000'000;
  Json byPath = Json::object();
  // Newer entries take all places but one. The three tied entries bring the total to two over the
  // maximum, so tie-b and tie-c are cut and tie-a gets the last place.
  for (std::size_t i = 0; i < kHistoryMaxEntries - 1; ++i) {
    byPath["new-" + std::to_string(i)] = uploadedAt(now - 10);
  }
  // Three entries share the oldest time; only the first two by key fit.
  byPath["tie-c"] = uploadedAt(now - 20);
  byPath["tie-a"] = uploadedAt(now - 20);
  byPath["tie-b"] = uploadedAt(now - 20);
  EXPECT_TRUE(pruneEntries(byPath, now));
  EXPECT_EQ(byPath.size(), kHistoryMaxEntries);
  EXPECT_TRUE(byPath.contains("tie-a"));
  EXPECT_FALSE(byPath.contains("tie-b"));
  EXPECT_FALSE(byPath.contains("tie-c"));
}

TEST(PruneEntries, ExactlyTheCapIsLeftAlone) {
  const std::int64_t now = 1'700'000'000'000;
  Json byPath = Json::object();
  for (std::size_t i = 0; i < kHistoryMaxEntries; ++i) {
    // The times differ but all lie within the retention time, so only the count could cause a
    // removal here.
    byPath["p" + std::to_string(i)] = uploadedAt(now - static_cast<std::int64_t>(i));
  }
  EXPECT_FALSE(pruneEntries(byPath, now));
  EXPECT_EQ(byPath.size(), kHistoryMaxEntries);
}

}  // namespace
}  // namespace gbx::ui
