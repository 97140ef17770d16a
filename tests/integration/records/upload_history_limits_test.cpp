// Retention and size limits of the upload history, on disk and in virtual time.
#include "integration/records/history_fixture.hpp"
#include "ui/records/upload_history.hpp"

namespace gbx::ui {
namespace {

namespace fs = std::filesystem;
using test::HistoryTest;
using test::uploadedEntry;

// The limit itself is still inside: 90 days are 90 × 86,400,000 = 7,776,000,000 ms, and only a
// greater age is pruned.
TEST_F(HistoryTest, EntryExactlyNinetyDaysOldStaysAndOneAMillisecondOlderGoes) {
  run(history.markUploaded("/d/older.png"));
  advance(1);
  run(history.markUploaded("/d/edge.png"));
  advance(kRetention);  // edge.png is now exactly 90 days old, older.png one millisecond more
  EXPECT_TRUE(run(history.isUploaded("/d/older.png"))) << "queries do not prune";

  run(history.pruneHistory());
  // The result is checked twice, through the ledger's answers and in the file, since a prune has
  // to change both.
  EXPECT_FALSE(run(history.isUploaded("/d/older.png")));
  EXPECT_TRUE(run(history.isUploaded("/d/edge.png")));
  const Json byPath = storedByPath();
  EXPECT_FALSE(byPath.contains("/d/older.png"));
  EXPECT_TRUE(byPath.contains("/d/edge.png"));
}

TEST_F(HistoryTest, EveryWritePrunesBeforeItSaves) {
  // The clock does not move between seeding and the write, so the ages stay at one millisecond
  // over the limit and exactly on it.
  seed({{"/d/old.png", uploadedEntry("/d/old.png", now() - kRetention - 1)},
        {"/d/young.png", uploadedEntry("/d/young.png", now() - kRetention)}});
  run(history.markIgnored("/d/new.png"));
  const Json byPath = storedByPath();
  EXPECT_FALSE(byPath.contains("/d/old.png"));
  EXPECT_TRUE(byPath.contains("/d/young.png"));
  EXPECT_TRUE(byPath.contains("/d/new.png"));
}

TEST_F(HistoryTest, PruneGoesByUploadTimeNotByTheLatestAttempt) {
  // Uploaded 91 days ago but last tried yesterday: going by the latest attempt would keep the
  // entry, going by the upload time removes it.
  Json failedYesterday = uploadedEntry("/d/a.png", now() - 91 * kDay);
  failedYesterday["status"] = "failed";
  failedYesterday["lastAttemptAt"] = now() - kDay;
  failedYesterday["lastError"] = "x";
  seed({{"/d/a.png", failedYesterday}, {"/d/b.png", uploadedEntry("/d/b.png", now() - kDay)}});

  run(history.pruneHistory());
  EXPECT_FALSE(storedByPath().contains("/d/a.png"));
  EXPECT_EQ(run(history.filterUnprocessed({"/d/a.png"})), std::vector<std::string>{"/d/a.png"});
}

// A failure keeps the entry's upload time, and the upload time is the entry's time:
// over an old upload (a failed entry that still carries it, as earlier versions
// wrote them), the write that records the failure prunes it.
TEST_F(HistoryTest, AFailureOverAnOldUploadGoesWithItsUploadTime) {
  // Builds a failed entry that still carries its upload time; 91 and 89 days put the two entries
  // on either side of the limit.
  const auto failedAfterUpload = [&](const std::string& path, std::int64_t uploadedAt) {
    Json entry = uploadedEntry(path, uploadedAt);
    entry["status"] = "failed";
    entry["lastAttemptAt"] = now() - kDay;
    entry["lastError"] = "x";
    return entry;
  };
  seed({{"/d/old.png", failedAfterUpload("/d/old.png", now() - 91 * kDay)},
        {"/d/recent.png", failedAfterUpload("/d/recent.png", now() - 89 * kDay)}});

  // The failure happens now, but the entry is still 91 days old by its upload time, so this same
  // write drops it.
  run(history.markFailed("/d/old.png", "API upload failed (500): {}"));
  run(history.markFailed("/d/recent.png", "API upload failed (500): {}"));
  const Json byPath = storedByPath();
  EXPECT_FALSE(byPath.contains("/d/old.png"));
  ASSERT_TRUE(byPath.contains("/d/recent.png"));
  EXPECT_EQ(byPath["/d/recent.png"]["status"], "failed");
  // The seeded entry had one attempt and the new failure makes it two, while the upload time stays
  // as it was.
  EXPECT_EQ(byPath["/d/recent.png"]["attempts"], 2);
  EXPECT_EQ(byPath["/d/recent.png"]["uploadedAt"], now() - 89 * kDay);
  // Both paths are open for upload again, one because it has no entry and the other because its
  // entry is failed.
  EXPECT_EQ(run(history.filterUnprocessed({"/d/old.png", "/d/recent.png"})),
            (std::vector<std::string>{"/d/old.png", "/d/recent.png"}));
}

TEST_F(HistoryTest, EntriesWithoutATimeOrWithTimeZeroArePruned) {
  // A missing time, a zero and a text value all count as too old. A zero uploadedAt is not
  // replaced by lastAttemptAt, even when that is now.
  seed({{"/d/none.png", {{"filePath", "/d/none.png"}, {"status", "uploaded"}}},
        {"/d/zero.png", uploadedEntry("/d/zero.png", 0)},
        {"/d/zero-upload.png",
         {{"status", "failed"}, {"uploadedAt", 0}, {"lastAttemptAt", now()}}},  // uploadedAt decides
        {"/d/text.png", {{"status", "uploaded"}, {"uploadedAt", "yesterday"}}},
        {"/d/fine.png", uploadedEntry("/d/fine.png", now())}});
  run(history.pruneHistory());
  EXPECT_EQ(storedByPath(), (Json{{"/d/fine.png", uploadedEntry("/d/fine.png", now())}}));
}

TEST_F(HistoryTest, PruneWithNothingToRemoveDoesNotWriteTheFile) {
  seed({{"/d/a.png", uploadedEntry("/d/a.png", now() - kDay)}});
  // Taken after seeding, so any later save would show up as a different inode.
  const auto inode = test::inodeOf(file);
  const std::string before = test::readText(file);
  run(history.pruneHistory());
  EXPECT_EQ(test::inodeOf(file), inode);
  EXPECT_EQ(test::readText(file), before);
}

// Entry 0 is the newest and each next one is a second older. Even 5001 entries span only 5000
// seconds, far less than 90 days, so only the size limit can remove one.
Json entriesInsideRetention(std::size_t count, std::int64_t newest) {
  Json byPath = Json::object();
  for (std::size_t i = 0; i < count; ++i) {
    const std::string path = "/d/shot-" + std::to_string(i) + ".png";
    byPath[path] = uploadedEntry(path, newest - static_cast<std::int64_t>(i) * 1000);
  }
  return byPath;
}

TEST_F(HistoryTest, StartupPruneOfFiveThousandAndOneEntriesRemovesTheSingleOldest) {
  // Numbers run from 0 to 5000, so shot-5000 is the oldest and the one entry over the limit.
  seed(entriesInsideRetention(5001, now()));
  run(history.pruneHistory());
  const Json byPath = storedByPath();
  EXPECT_EQ(byPath.size(), 5000U);
  EXPECT_FALSE(byPath.contains("/d/shot-5000.png"));
  EXPECT_TRUE(byPath.contains("/d/shot-4999.png"));
}

TEST_F(HistoryTest, WriteThatMakesFiveThousandAndOneEntriesRemovesTheSingleOldest) {
  // Seeded one millisecond in the past, so the new upload is strictly the newest. The seeded
  // numbers end at 4999, which makes shot-4999 the oldest.
  seed(entriesInsideRetention(5000, now() - 1));
  run(history.markUploaded("/d/newest.png"));
  const Json byPath = storedByPath();
  EXPECT_EQ(byPath.size(), 5000U);
  EXPECT_TRUE(byPath.contains("/d/newest.png"));
  EXPECT_FALSE(byPath.contains("/d/shot-4999.png"));
  // The stats follow the pruned ledger: 5000 uploads, the latest of them made now.
  EXPECT_EQ(run(history.getUploadStats()), (UploadStats{5000, now()}));
}

TEST_F(HistoryTest, TheClockIsTheLoopsClock) {
  run(history.markFailed("/d/a.png", "x"));
  EXPECT_EQ(storedByPath().at("/d/a.png").at("lastAttemptAt"), core::VirtualLoop::kDefaultStartMs);
  // Virtual time moves only when advanced, so the stored times can be compared exactly: the start
  // value, then 42 ms later.
  advance(42);
  run(history.markUploaded("/d/a.png"));
  EXPECT_EQ(storedByPath().at("/d/a.png").at("uploadedAt"), core::VirtualLoop::kDefaultStartMs + 42);
}

}  // namespace
}  // namespace gbx::ui
