#include "ui/records/upload_history.hpp"

#include <limits>

#include "integration/records/history_fixture.hpp"
#include "platform/store/durable_file.hpp"

namespace gbx::ui {
namespace {

namespace fs = std::filesystem;
using test::HistoryTest;
using test::uploadedEntry;
using Paths = std::vector<std::string>;

TEST_F(HistoryTest, EmptyLedgerKnowsNothingAndCreatesNoFile) {
  EXPECT_FALSE(run(history.isUploaded("/home/u/Desktop/a.png")));
  EXPECT_FALSE(run(history.isIgnored("/home/u/Desktop/a.png")));
  EXPECT_EQ(run(history.filterUnprocessed({"/a.png", "/b.png", "/a.png"})),
            (Paths{"/a.png", "/b.png", "/a.png"}));
  EXPECT_EQ(run(history.listRecentUploads()), std::vector<RecentUploadRecord>{});
  EXPECT_EQ(run(history.getUploadStats()), (UploadStats{0, std::nullopt}));
  run(history.pruneHistory());
  EXPECT_FALSE(fs::exists(dataDir));
}

TEST_F(HistoryTest, MarkUploadedWritesTheWholeEntryWithIntegerTimes) {
  run(history.markUploaded("/home/u/Desktop/Shot.png"));
  const Json expected = {
      {"uploadHistory",
       {{"version", 1},
        {"byPath", {{"/home/u/Desktop/Shot.png", uploadedEntry("/home/u/Desktop/Shot.png", now())}}}}}};
  EXPECT_EQ(test::readJson(file), expected);
  const std::string text = test::readText(file);
  EXPECT_NE(text.find("\"uploadedAt\":" + std::to_string(now())), std::string::npos) << text;
  EXPECT_TRUE(run(history.isUploaded("/home/u/Desktop/Shot.png")));
}

TEST_F(HistoryTest, AFailureNeverOverwritesAnUpload) {
  const std::string path = "/d/shot.png";
  run(history.markUploaded(path));
  const std::string written = test::readText(file);
  advance(1000);
  run(history.markFailed(path, "upload blocked: subscription past due"));
  EXPECT_EQ(test::readText(file), written) << "nothing written";
  EXPECT_TRUE(run(history.isUploaded(path)));
  EXPECT_EQ(run(history.filterUnprocessed({path})), Paths{});
}

TEST_F(HistoryTest, AnUploadAfterAFailureDropsItsError) {
  const std::string path = "/d/shot.png";
  run(history.markFailed(path, "API upload failed (500): oops"));
  EXPECT_EQ(storedByPath().at(path), (Json{{"filePath", path},
                                           {"status", "failed"},
                                           {"lastAttemptAt", now()},
                                           {"attempts", 1},
                                           {"lastError", "API upload failed (500): oops"}}));
  EXPECT_FALSE(run(history.isUploaded(path)));
  EXPECT_EQ(run(history.filterUnprocessed({path})), Paths{path});

  advance(1000);
  run(history.markUploaded(path));
  EXPECT_EQ(storedByPath().at(path), (Json{{"filePath", path},
                                           {"status", "uploaded"},
                                           {"uploadedAt", now()},
                                           {"lastAttemptAt", now()},
                                           {"attempts", 2}}))
      << "a write replaces the entry whole, so lastError is gone";
}

TEST_F(HistoryTest, FailureWithoutEarlierUploadHasNoUploadedAt) {
  run(history.markFailed("/d/a.png", "boom"));
  EXPECT_FALSE(storedByPath().at("/d/a.png").contains("uploadedAt"));
  EXPECT_EQ(storedByPath().at("/d/a.png").at("attempts"), 1);
}

TEST_F(HistoryTest, AHugeStoredAttemptCountStaysAtTheLargestNumber) {
  Json entry = uploadedEntry("/d/a.png", now());
  entry["status"] = "failed";
  entry["attempts"] = 1e300;
  seed({{"/d/a.png", entry}});
  run(history.markFailed("/d/a.png", "boom"));
  run(history.markFailed("/d/a.png", "boom"));
  EXPECT_EQ(storedByPath().at("/d/a.png").at("attempts"), std::numeric_limits<std::int64_t>::max());
}

TEST_F(HistoryTest, IgnoredPathsLeaveTheQueueAndAreNeitherCountedNorListed) {
  run(history.markUploaded("/d/up.png"));
  const std::int64_t uploadedAt = now();
  advance(10);
  run(history.markIgnored("/d/up.png"));  // ignoring after an upload carries uploadedAt over
  run(history.markIgnored("/d/new.png"));
  run(history.markFailed("/d/bad.png", "x"));

  EXPECT_TRUE(run(history.isIgnored("/d/up.png")));
  EXPECT_FALSE(run(history.isUploaded("/d/up.png")));
  EXPECT_EQ(storedByPath().at("/d/up.png").at("uploadedAt"), uploadedAt);
  EXPECT_EQ(storedByPath().at("/d/up.png").at("attempts"), 2);
  EXPECT_FALSE(storedByPath().at("/d/new.png").contains("uploadedAt"));
  EXPECT_EQ(
      run(history.filterUnprocessed({"/d/new.png", "/d/bad.png", "/d/up.png", "/d/other.png", "/d/bad.png"})),
      (Paths{"/d/bad.png", "/d/other.png", "/d/bad.png"}));
  EXPECT_EQ(run(history.getUploadStats()), (UploadStats{0, std::nullopt}));
  EXPECT_EQ(run(history.listRecentUploads()), std::vector<RecentUploadRecord>{});
}

TEST_F(HistoryTest, PathsDifferingInSurroundingSpaceShareOneEntryAndLetterCaseMakesAnotherFile) {
  // JavaScript's trim: tabs, line breaks, no-break and ideographic spaces, BOM.
  run(history.markFailed("\t /Users/ÅSA/Desktop/Skärmavbild.PNG\u3000\n", "timeout"));
  advance(5);
  run(history.markFailed("\ufeff/Users/ÅSA/Desktop/Skärmavbild.PNG", "timeout"));
  Json byPath = storedByPath();
  ASSERT_EQ(byPath.size(), 1U) << byPath.dump();
  const Json& entry = byPath.at("/Users/ÅSA/Desktop/Skärmavbild.PNG");
  EXPECT_EQ(entry.at("filePath"), "\ufeff/Users/ÅSA/Desktop/Skärmavbild.PNG")
      << "as the latest write gave it";
  EXPECT_EQ(entry.at("attempts"), 2);

  // On Linux these are other files, whatever their letters' case.
  run(history.markUploaded("/users/åsa/desktop/skärmavbild.png"));
  run(history.markUploaded("/Users/ÅSA/Desktop/SKÄRMAVBILD.PNG"));
  byPath = storedByPath();
  EXPECT_EQ(byPath.size(), 3U) << byPath.dump();
  EXPECT_EQ(byPath.at("/Users/ÅSA/Desktop/Skärmavbild.PNG").at("status"), "failed");
  const Paths variants = {"/Users/ÅSA/Desktop/Skärmavbild.PNG", " /Users/ÅSA/Desktop/Skärmavbild.PNG ",
                          "/users/åsa/desktop/skärmavbild.png"};
  EXPECT_EQ(run(history.filterUnprocessed(variants)), (Paths{variants[0], variants[1]}));
  EXPECT_FALSE(run(history.isUploaded(variants[0])));
  EXPECT_TRUE(run(history.isUploaded(variants[2])));
}

TEST_F(HistoryTest, ALedgerWithLowerCasedKeysLoadsUnderEachEntrysOwnPath) {
  // As earlier versions wrote it: keys lower-cased, filePath as given.
  const Json uploaded = uploadedEntry("/home/u/Desktop/Screenshot A.png", now() - kDay);
  const Json ignored = {{"filePath", " /home/u/Desktop/Screenshot B.png"},
                        {"status", "ignored"},
                        {"lastAttemptAt", now() - kDay},
                        {"attempts", 1}};
  const Json noPath = {{"status", "uploaded"}, {"uploadedAt", now() - kDay}};
  seed({{"/home/u/desktop/screenshot a.png", uploaded},
        {"/home/u/desktop/screenshot b.png", ignored},
        {"/home/u/desktop/no path.png", noPath}});

  // Nothing is sent twice: each file is known by its own path...
  EXPECT_TRUE(run(history.isUploaded("/home/u/Desktop/Screenshot A.png")));
  EXPECT_TRUE(run(history.isIgnored("/home/u/Desktop/Screenshot B.png")));
  EXPECT_EQ(
      run(history.filterUnprocessed({"/home/u/Desktop/Screenshot A.png", "/home/u/Desktop/Screenshot B.png",
                                     "/home/u/desktop/screenshot a.png"})),
      Paths{"/home/u/desktop/screenshot a.png"});
  EXPECT_EQ(run(history.getUploadStats()).totalUploaded, 2);

  // ...and the next write stores them so, each entry as it was.
  run(history.markIgnored("/home/u/Desktop/Screenshot C.png"));
  const Json byPath = storedByPath();
  EXPECT_EQ(byPath.at("/home/u/Desktop/Screenshot A.png"), uploaded);
  EXPECT_EQ(byPath.at("/home/u/Desktop/Screenshot B.png"), ignored);
  EXPECT_EQ(byPath.at("/home/u/desktop/no path.png"), noPath) << "without a path, under its old key";
  EXPECT_EQ(byPath.size(), 4U);
}

TEST_F(HistoryTest, WhenTwoStoredEntriesNameOnePathTheNewerStays) {
  const Json older = uploadedEntry("/d/Shot.png", now() - 2 * kDay);
  Json newer = uploadedEntry("/d/Shot.png", now() - kDay);
  newer["status"] = "ignored";
  seed({{"/d/shot.png", older}, {"/d/Shot.png", newer}});
  EXPECT_TRUE(run(history.isIgnored("/d/Shot.png")));
  seed({{"/d/Shot.png", newer}, {"/d/shot.png", older}});
  UploadHistory reopened(loop, pool, dataDir);
  EXPECT_TRUE(run(reopened.isIgnored("/d/Shot.png")));
}

TEST_F(HistoryTest, BytesThatAreNotUtf8AreStoredAsReplacementCharacters) {
  run(history.markFailed("/d/caf\xe9.png", "bad \xff byte"));
  const Json entry = storedByPath().at("/d/caf\ufffd.png");
  EXPECT_EQ(entry.at("filePath"), "/d/caf\ufffd.png");
  EXPECT_EQ(entry.at("lastError"), "bad \ufffd byte");
  EXPECT_EQ(run(history.filterUnprocessed({"/d/caf\xe9.png"})), Paths{"/d/caf\xe9.png"});
}

std::string repeat(std::string_view text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) {
    out += text;
  }
  return out;
}

TEST_F(HistoryTest, LongErrorTextIsCutToFiveHundredUtf16Units) {
  const struct {
    std::string text;
    std::string stored;
  } cases[] = {
      {repeat("e", 600), repeat("e", 500)},
      {repeat("e", 500), repeat("e", 500)},
      {repeat("😀", 300), repeat("😀", 250)},  // two units each
      // The pair at units 500 and 501 would be split: it is left out whole.
      {repeat("e", 499) + "😀tail", repeat("e", 499)},
      // Characters of the Basic Multilingual Plane count one unit whatever their UTF-8 length.
      {repeat("é", 600), repeat("é", 500)},
  };
  for (const auto& c : cases) {
    run(history.markFailed("/d/long.png", c.text));
    EXPECT_EQ(storedByPath().at("/d/long.png").at("lastError"), c.stored);
  }
}

TEST_F(HistoryTest, RecentUploadsAreNewestFirstAndCutToAtLeastOne) {
  for (int i = 0; i < 25; ++i) {
    run(history.markUploaded("/d/" + std::to_string(i) + ".png"));
    advance(1000);
  }
  run(history.markFailed("/d/failed.png", "x"));
  const auto recent = run(history.listRecentUploads());
  ASSERT_EQ(recent.size(), 20U);
  EXPECT_EQ(recent.front(), (RecentUploadRecord{"/d/24.png", now() - 1000}));
  EXPECT_EQ(recent.back().filePath, "/d/5.png");
  EXPECT_EQ(run(history.listRecentUploads(25)).size(), 25U);
  EXPECT_EQ(run(history.listRecentUploads(100)).size(), 25U);
  for (const std::int64_t limit : {0, -3, 1}) {
    EXPECT_EQ(run(history.listRecentUploads(limit)), std::vector<RecentUploadRecord>{recent.front()})
        << limit;
  }
  EXPECT_EQ(run(history.getUploadStats()), (UploadStats{25, now() - 1000}));
}

TEST_F(HistoryTest, QueriesUseTheEntryTimeAndCopeWithEntriesWrittenByHand) {
  const std::int64_t t = now() - HistoryTest::kDay;
  seed({
      {"/d/a.png",
       {{"filePath", "/d/A.png"}, {"status", "uploaded"}, {"uploadedAt", t - 50}, {"lastAttemptAt", t}}},
      {"/d/b.png", {{"filePath", "/d/b.png"}, {"status", "uploaded"}, {"lastAttemptAt", t - 10}}},
      {"/d/no-time.png", {{"filePath", "/d/no-time.png"}, {"status", "uploaded"}}},
      {"/d/no-path.png", {{"status", "uploaded"}, {"uploadedAt", t - 100}}},
      {"/d/odd.png", {{"status", 7}, {"uploadedAt", "soon"}}},
      {"/d/not-an-object.png", "uploaded"},
  });
  EXPECT_EQ(
      run(history.listRecentUploads()),
      (std::vector<RecentUploadRecord>{
          {"/d/b.png", t - 10}, {"/d/A.png", t - 50}, {"/d/no-path.png", t - 100}, {"/d/no-time.png", 0}}));
  // The entry without a time is counted but has no say in the latest time.
  EXPECT_EQ(run(history.getUploadStats()), (UploadStats{4, t - 10}));
  EXPECT_EQ(run(history.filterUnprocessed({"/d/odd.png", "/d/not-an-object.png", "/d/A.png"})),
            (Paths{"/d/odd.png", "/d/not-an-object.png"}));
}

TEST_F(HistoryTest, StoredShapesOtherThanTheRecordOpenAsAnEmptyOrPartialLedger) {
  const struct {
    const char* name;
    std::string fileText;
    std::size_t entriesAfterOneWrite;
  } cases[] = {
      {"record not an object", R"({"uploadHistory": [1, 2]})", 1},
      {"byPath not an object", R"({"uploadHistory": {"version": 1, "byPath": "nope"}})", 1},
      {"other version",
       R"({"uploadHistory": {"version": 7, "byPath": {"/d/x.png": )" +
           uploadedEntry("/d/x.png", now() - kDay).dump() + "}}}",
       2},
  };
  for (const auto& c : cases) {
    test::TempDir dir;
    test::writeText(dir / "upload-history.json", c.fileText);
    UploadHistory ledger(loop, pool, dir.path());
    test::run(loop, ledger.markUploaded("/d/new.png"));
    const Json stored = test::readJson(dir / "upload-history.json").at("uploadHistory");
    EXPECT_EQ(stored.at("version"), 1) << c.name;
    EXPECT_EQ(stored.at("byPath").size(), c.entriesAfterOneWrite) << c.name;
  }
}

TEST_F(HistoryTest, EntriesOfOtherPathsAreKeptAsTheyWereStored) {
  const Json odd = {
      {"filePath", "/d/odd.png"}, {"status", "uploaded"}, {"uploadedAt", now() - 5}, {"note", "mine"}};
  seed({{"/d/odd.png", odd}});
  run(history.markFailed("/d/other.png", "x"));
  EXPECT_EQ(storedByPath().at("/d/odd.png"), odd);
}

TEST_F(HistoryTest, TwoWritesForOnePathStartedTogetherCountBothAttempts) {
  run(history.markFailed("/d/a.png", "zero"));
  advance(10);
  auto first = test::start(history.markFailed("/d/a.png", "first"));
  auto second = test::start(history.markFailed("/d/a.png ", "second"));
  auto third = test::start(history.markIgnored("/d/other.png"));
  ASSERT_TRUE(loop.runUntil([&] { return first->done && second->done && third->done; }));
  ASSERT_FALSE(first->error);
  ASSERT_FALSE(second->error);
  const Json entry = storedByPath().at("/d/a.png");
  EXPECT_EQ(entry.at("attempts"), 3);
  EXPECT_EQ(entry.at("lastError"), "second");
  EXPECT_TRUE(storedByPath().contains("/d/other.png"));
}

TEST_F(HistoryTest, FailedSaveReachesTheCallerAndTheChangeGoesOutWithTheNextSave) {
  run(history.markUploaded("/d/a.png"));
  const std::string before = test::readText(file);
  const auto tmp = platform::temporaryPathFor(file);
  fs::create_directories(tmp / "blocker");

  EXPECT_EQ(test::runExpectingError(loop, history.markUploaded("/d/b.png")),
            "cannot create " + tmp.string() + ": Is a directory");
  EXPECT_EQ(test::readText(file), before);
  EXPECT_TRUE(run(history.isUploaded("/d/b.png")));

  fs::remove_all(tmp);
  run(history.markIgnored("/d/c.png"));
  const Json byPath = storedByPath();
  EXPECT_TRUE(byPath.contains("/d/b.png"));
  EXPECT_TRUE(byPath.contains("/d/c.png"));
}

TEST_F(HistoryTest, FailedOpenIsTheAnswerOfEveryLaterOperation) {
  fs::create_directories(file);
  const std::string expected = "cannot read " + file.string() + ": Is a directory";
  EXPECT_EQ(test::runExpectingError(loop, history.isUploaded("/d/a.png")), expected);
  fs::remove(file);
  EXPECT_EQ(test::runExpectingError(loop, history.markUploaded("/d/a.png")), expected);
  EXPECT_EQ(test::runExpectingError(loop, history.getUploadStats()), expected);
  EXPECT_FALSE(fs::exists(file));
}

TEST_F(HistoryTest, CorruptLedgerIsKeptAsideWhenTheFirstWriteReplacesIt) {
  test::writeText(file, "{\"uploadHistory\": {\"byPath\": {\"/d/a.png\": ");
  EXPECT_FALSE(run(history.isUploaded("/d/a.png")));
  run(history.markUploaded("/d/b.png"));
  EXPECT_EQ(storedByPath().size(), 1U);
  EXPECT_EQ(test::readText(platform::asidePathFor(file, now())),
            "{\"uploadHistory\": {\"byPath\": {\"/d/a.png\": ");
}

}  // namespace
}  // namespace gbx::ui

namespace gbx::ui {
namespace {

using test::HistoryTest;

TEST_F(HistoryTest, TheHistoryListsEveryOutcomeNewestFirstByItsLastAttempt) {
  const std::int64_t t = now();
  seed({
      // Uploaded long ago, then removed from the queue: listed at its removal.
      {"/d/a.png",
       {{"filePath", "/d/a.png"},
        {"status", "ignored"},
        {"uploadedAt", t - 5000},
        {"lastAttemptAt", t - 100},
        {"attempts", 2}}},
      {"/d/b.png", test::uploadedEntry("/d/b.png", t - 3000)},
      {"/d/c.png",
       {{"filePath", "/d/c.png"},
        {"status", "failed"},
        {"lastAttemptAt", t - 2000},
        {"attempts", 1},
        {"lastError", "offline"},
        {"retryAt", t + 60000},
        {"retryCount", 2}}},
      {"/d/d.png",
       {{"filePath", "/d/d.png"},
        {"status", "failed"},
        {"lastAttemptAt", t - 1000},
        {"attempts", 1},
        {"lastError", "API upload failed (500): x"}}},
      // Written by hand: without a status or any time there is nothing to list.
      {"/d/e.png", {{"filePath", "/d/e.png"}, {"status", "sent"}, {"lastAttemptAt", t}}},
      {"/d/f.png", {{"filePath", "/d/f.png"}, {"status", "uploaded"}}},
      {"/d/g.png", {{"filePath", 7}, {"status", "uploaded"}, {"lastAttemptAt", t - 4000}}},
  });
  const auto listed = run(history.listHistory(50));
  const std::vector<HistoryRecord> expected = {
      {"/d/a.png", "ignored", t - 100, "", std::nullopt, std::nullopt},
      {"/d/d.png", "failed", t - 1000, "API upload failed (500): x", std::nullopt, std::nullopt},
      {"/d/c.png", "failed", t - 2000, "offline", t + 60000, 2},
      {"/d/b.png", "uploaded", t - 3000, "", std::nullopt, std::nullopt},
      {"/d/g.png", "uploaded", t - 4000, "", std::nullopt, std::nullopt},
  };
  EXPECT_EQ(listed, expected);
  EXPECT_EQ(run(history.listHistory(2)).size(), 2U);
  EXPECT_EQ(run(history.listHistory(0)).size(), 1U);
}

TEST_F(HistoryTest, EveryChangeInMemoryIsAnnouncedAndNothingElse) {
  int changes = 0;
  history.onChanged([&changes] { ++changes; });
  run(history.markUploaded("/d/a.png"));
  run(history.markFailed("/d/b.png", "x"));
  run(history.markIgnored("/d/b.png"));
  EXPECT_EQ(changes, 3);
  run(history.markFailed("/d/a.png", "x"));  // an upload stays uploaded: no change
  run(history.pruneHistory());               // nothing to prune
  run(history.listHistory(50));
  EXPECT_EQ(changes, 3);
  advance(kRetention + 1);
  run(history.pruneHistory());
  EXPECT_EQ(changes, 4);
  history.onChanged({});
  run(history.markUploaded("/d/c.png"));
  EXPECT_EQ(changes, 4);
}

}  // namespace
}  // namespace gbx::ui
