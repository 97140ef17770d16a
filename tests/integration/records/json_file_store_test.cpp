/*
 * Drives a JSON file store against real files in a temporary directory and checks both what
 * callers see and what is left on disk. A test opens the store, changes values with set, then
 * saves and reads the file back. Values set are visible through get at once, while the file
 * changes only through a save, so many tests compare the two after a failure. The store's tasks
 * run on a virtual loop and their file work on pool workers, so the loop must be run for a save to
 * complete.
 */
#include "platform/store/json_file_store.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <future>

#include "core/virtual_loop.hpp"
#include "core/worker_pool.hpp"
#include "integration/records/files.hpp"
#include "integration/records/task_runner.hpp"
#include "platform/store/durable_file.hpp"
#include "support/temp_dir.hpp"

namespace gbx::platform {
namespace {

namespace fs = std::filesystem;
using test::readText;
using test::run;
using test::writeText;

// The data directory is only named here, two levels below the temporary folder, and never created,
// so a test starts without it unless it writes a file there first.
class JsonFileStoreTest : public ::testing::Test {
 protected:
  // A failed open is thrown, which ends the test with the store's own message; tests that expect a
  // failure call JsonFileStore::open directly.
  std::shared_ptr<JsonFileStore> open(const std::string& name = "store.json") {
    auto opened = run(loop, JsonFileStore::open(loop, pool, dataDir, name));
    if (!opened) {
      throw std::runtime_error(opened.error());
    }
    return *opened;
  }
  std::expected<void, std::string> save(JsonFileStore& store) { return run(loop, store.save()); }

  test::TempDir temp;
  fs::path dataDir = temp / "data" / "app";
  fs::path file = dataDir / "store.json";
  core::VirtualLoop loop;
  core::WorkerPool pool{4};
};

TEST_F(JsonFileStoreTest, MissingFileOpensEmptyAndCreatesNothing) {
  auto store = open();
  EXPECT_FALSE(store->get("anything"));
  // Checks the outer folder, so creating even the parent of the data directory would fail the
  // test.
  EXPECT_FALSE(fs::exists(temp / "data"));
}

TEST_F(JsonFileStoreTest, FirstSaveCreatesTheDataDirectoryAndWritesOneObject) {
  auto store = open();
  ASSERT_TRUE(store->set("flag", true));
  ASSERT_TRUE(store->set("time", std::int64_t{1'700'000'000'123}));
  ASSERT_TRUE(save(*store));
  const auto text = readText(file);
  // The raw text is searched too, because a time written in exponent form could still compare
  // equal once parsed.
  EXPECT_NE(text.find("1700000000123"), std::string::npos) << "times stay integers: " << text;
  EXPECT_EQ(Json::parse(text), (Json{{"flag", true}, {"time", 1'700'000'000'123}}));
  EXPECT_EQ(test::namesIn(dataDir), std::vector<std::string>{"store.json"}) << "no temporary file is left";
}

TEST_F(JsonFileStoreTest, ExistingObjectIsReadAndOtherKeysSurviveASave) {
  // The test never sets "kept", so it survives only if a save writes everything read at open, not
  // just the changed keys.
  writeText(file, R"({"kept": {"nested": [1, 2]}, "changed": 1})");
  auto store = open();
  EXPECT_EQ(store->get("kept"), (Json{{"nested", {1, 2}}}));
  ASSERT_TRUE(store->set("changed", 2));
  ASSERT_TRUE(save(*store));
  EXPECT_EQ(test::readJson(file), (Json{{"kept", {{"nested", {1, 2}}}}, {"changed", 2}}));
}

// Saves asked for before the program quits, the second waiting for its turn
// behind the first: the wait at exit lasts until the file holds the last one.
TEST_F(JsonFileStoreTest, ExitWaitsForTheSavesAlreadyAskedFor) {
  auto store = open();
  ASSERT_TRUE(store->set("a", 1));
  // Runs the save up to its first wait, so it is already in flight when the value changes to 2 and
  // the second save is asked for.
  auto first = test::start(store->save());
  ASSERT_TRUE(store->set("a", 2));
  auto second = test::start(store->save());
  core::WorkInFlight& exiting = pool.finishBeforeExit();
  ASSERT_FALSE(exiting.idle());

  std::int64_t clock = 0;
  const bool finished = exiting.waitUntilIdle(
      std::chrono::milliseconds(2000),
      [&] {
        // The clock is fake and moves 10 ms a turn, so the 2000 ms limit allows 200 turns. Each
        // turn must run the loop, since the saves cannot go on without it.
        clock += 10;
        loop.runUntil([&] { return exiting.idle(); }, std::chrono::milliseconds(50));
      },
      [&] { return clock; });
  EXPECT_TRUE(finished);
  EXPECT_TRUE(first->done && second->done);
  EXPECT_EQ(test::readJson(file), (Json{{"a", 2}}));
}

// A save that cannot get to the disk (every worker is held up) keeps exit
// waiting only as long as the limit; it lands once the workers are free again.
TEST_F(JsonFileStoreTest, AStuckSaveDoesNotHoldExitPastTheLimit) {
  auto store = open();
  auto release = std::make_shared<std::promise<void>>();
  const std::shared_future<void> released = release->get_future().share();
  // One blocking job per worker occupies the whole pool, so the save's file work can only queue
  // behind them.
  for (unsigned i = 0; i < pool.size(); ++i) {
    pool.submit([released] { released.wait(); });
  }
  ASSERT_TRUE(store->set("a", 1));
  auto saving = test::start(store->save());

  std::int64_t clock = 0;
  const bool finished = pool.finishBeforeExit().waitUntilIdle(
      std::chrono::milliseconds(2000),
      [&] {
        // At 100 ms a turn the limit is reached after exactly twenty turns, which the check on the
        // clock below relies on.
        clock += 100;
        loop.runUntilIdle();
      },
      [&] { return clock; });
  EXPECT_FALSE(finished);
  EXPECT_EQ(clock, 2000) << "the wait ends once the limit has passed, not later";
  EXPECT_FALSE(saving->done);

  // Frees the workers so that the queued write can run; giving up the wait must not have cancelled
  // the save.
  release->set_value();
  test::finish(loop, saving);
  EXPECT_TRUE(pool.finishBeforeExit().idle());
  EXPECT_EQ(test::readJson(file), (Json{{"a", 1}}));
}

// PrintTo makes a failure show the case name instead of content that may be long or not valid
// text.
struct UnreadableCase {
  const char* name;
  std::string content;
  friend void PrintTo(const UnreadableCase& c, std::ostream* os) { *os << c.name; }
};

class UnreadableFileTest : public JsonFileStoreTest, public ::testing::WithParamInterface<UnreadableCase> {};

TEST_P(UnreadableFileTest, OpensEmptyAndIsKeptAsideByTheFirstSave) {
  writeText(file, GetParam().content);
  auto store = open();
  EXPECT_FALSE(store->get("a"));
  ASSERT_TRUE(store->set("a", 1));
  ASSERT_TRUE(save(*store));
  EXPECT_EQ(test::readJson(file), (Json{{"a", 1}}));
  // The aside name depends on the time. The virtual clock has not been advanced since the save, so
  // now() still gives the same name.
  const auto aside = asidePathFor(file, loop.now());
  ASSERT_TRUE(fs::exists(aside));
  EXPECT_EQ(readText(aside), GetParam().content) << "the unreadable content is kept byte for byte";

  // Only the first save moves anything aside.
  loop.advance(std::chrono::milliseconds(5));
  // The clock has moved 5 ms, so a second move aside would get a name of its own and show up as an
  // extra file.
  ASSERT_TRUE(save(*store));
  EXPECT_EQ(test::namesIn(dataDir), (std::vector<std::string>{"store.json", aside.filename().string()}));
}

// Covers text that does not parse, valid JSON whose top level is not an object, invalid UTF-8, and
// 600 nested arrays. The case names become test names, so they must be unique and free of spaces
// or punctuation.
INSTANTIATE_TEST_SUITE_P(Contents, UnreadableFileTest,
                         ::testing::Values(UnreadableCase{"NotJson", "{\"a\": 1,"},
                                           UnreadableCase{"Array", "[1, 2, 3]"},
                                           UnreadableCase{"Text", "\"just text\""},
                                           UnreadableCase{"Null", "null"},
                                           UnreadableCase{"BadUtf8", "{\"a\": \"\xff\xfe\"}"},
                                           UnreadableCase{"TooDeep", "{\"a\": " + std::string(600, '[') +
                                                                         std::string(600, ']') + "}"}),
                         [](const auto& param) { return std::string(param.param.name); });

// An empty file has no content worth keeping, so unlike the unreadable cases it leaves no aside
// file.
TEST_F(JsonFileStoreTest, EmptyFileOpensEmptyAndIsSimplyReplaced) {
  writeText(file, "");
  auto store = open();
  ASSERT_TRUE(store->set("a", 1));
  ASSERT_TRUE(save(*store));
  EXPECT_EQ(test::namesIn(dataDir), std::vector<std::string>{"store.json"});
}

// A read error is not treated like bad content: the open fails instead of giving an empty store.
TEST_F(JsonFileStoreTest, FileThatCannotBeReadFailsTheOpen) {
  fs::create_directories(file);  // a folder where the file should be
  auto opened = run(loop, JsonFileStore::open(loop, pool, dataDir, "store.json"));
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), "cannot read " + file.string() + ": Is a directory");
}

TEST_F(JsonFileStoreTest, FileNameMustNotLeaveTheDataDirectory) {
  // This file really exists where "../outside.json" leads from data/app, so the refusal cannot be
  // mistaken for a missing file.
  writeText(temp / "data" / "outside.json", R"({"secret": 1})");
  // "sub/store.json" would stay inside the data directory and is refused all the same: only a
  // plain file name is accepted.
  for (const std::string name : {"../outside.json", "", ".", "..", "sub/store.json", "/etc/passwd"}) {
    auto opened = run(loop, JsonFileStore::open(loop, pool, dataDir, name));
    ASSERT_FALSE(opened) << name;
    EXPECT_EQ(opened.error(), "invalid store file name: " + name);
  }
}

TEST_F(JsonFileStoreTest, SetRefusesValuesThatCouldNeverBeSaved) {
  auto store = open();
  ASSERT_TRUE(store->set("good", "text"));
  Json deep = 1;
  // Wraps the number in 600 arrays, the same depth that makes a file unreadable in the TooDeep
  // case.
  for (int i = 0; i < 600; ++i) {
    deep = Json::array({std::move(deep)});
  }
  const std::vector<std::pair<std::string, Json>> refused = {
      {"bad", Json("\xc3\x28")},
      {"bad", Json{{"nested", {"ok", "\xff"}}}},
      {"bad", Json{{"\xed\xa0\x80", 1}}},  // a lone surrogate as an object key
      {"\xff", 1},
      {"bad", deep},
  };
  for (const auto& [key, value] : refused) {
    auto set = store->set(key, value);
    ASSERT_FALSE(set) << key;
    EXPECT_NE(set.error().find("store.json"), std::string::npos) << set.error();
  }
  // A refused value must leave no trace: it is not readable, and it does not spoil the next save
  // of the good key.
  EXPECT_FALSE(store->get("bad"));
  ASSERT_TRUE(save(*store));
  EXPECT_EQ(test::readJson(file), (Json{{"good", "text"}}));
}

TEST_F(JsonFileStoreTest, FailedSaveLeavesTheFileAndKeepsTheChangeForTheNextSave) {
  writeText(file, R"({"a": 1})");
  const std::string before = readText(file);
  auto store = open();
  ASSERT_TRUE(store->set("a", 2));
  // A folder in place of the temporary file: the write cannot even start.
  const auto tmp = temporaryPathFor(file);
  // The child keeps the folder from being empty, so a simple remove of a leftover temporary file
  // would not clear it.
  fs::create_directories(tmp / "blocker");

  auto failed = save(*store);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "cannot create " + tmp.string() + ": Is a directory");
  EXPECT_EQ(readText(file), before);
  EXPECT_EQ(store->get("a"), Json(2));

  // With the obstacle gone, a second save is enough; the value is not set again.
  fs::remove_all(tmp);
  ASSERT_TRUE(save(*store));
  EXPECT_EQ(test::readJson(file), (Json{{"a", 2}}));
}

TEST_F(JsonFileStoreTest, SaveFailsClearlyWhenTheDataDirectoryIsAFile) {
  // Opened while the path is still missing, so only the save meets the obstacle.
  auto store = open();
  writeText(dataDir, "not a folder");
  ASSERT_TRUE(store->set("a", 1));
  auto failed = save(*store);
  ASSERT_FALSE(failed);
  // rfind from position 0 is a starts-with test; the system's reason after the colon is left open.
  EXPECT_EQ(failed.error().rfind("cannot create folder " + dataDir.string() + ": ", 0), 0U) << failed.error();
  EXPECT_EQ(readText(dataDir), "not a folder");
}

// Stands in for a full disk: files may not grow past a few bytes while it lives.
class FileSizeLimit {
 public:
  // The limit holds for the whole process, so it also reaches the pool workers that do the
  // writing.
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);  // the write then fails with EFBIG
    rlimit limited = saved_;
    // Only the soft limit is lowered, because an unprivileged process may raise it again up to the
    // unchanged hard limit.
    limited.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limited);
  }
  // The limit is lifted before the old signal handler returns; the other way round, a write in
  // between could kill the process.
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previousHandler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_{};
  void (*previousHandler_)(int);
};

TEST_F(JsonFileStoreTest, WriteThatRunsOutOfSpaceLeavesTheOldFileWholeAndNoTemporaryFile) {
  writeText(file, R"({"history": "small"})");
  const std::string before = readText(file);
  auto store = open();
  // 64 KiB against a limit of 4096 bytes: the temporary file can be created but not completed, so
  // the save has to remove it again.
  ASSERT_TRUE(store->set("history", std::string(64 * 1024, 'x')));
  std::expected<void, std::string> failed;
  {
    FileSizeLimit limit(4096);
    failed = save(*store);
  }
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "cannot write " + temporaryPathFor(file).string() + ": File too large");
  EXPECT_EQ(readText(file), before);
  EXPECT_EQ(test::namesIn(dataDir), std::vector<std::string>{"store.json"});
}

TEST_F(JsonFileStoreTest, SavesInFlightLandInTheOrderTheyWereMade) {
  auto store = open();
  std::vector<std::string> completed;
  // Captures nothing, so the coroutine does not depend on the lambda object. The store and the
  // list are references and must outlive both saves; the name is copied.
  const auto saveAndNote = [](JsonFileStore& s, std::vector<std::string>& out,
                              std::string name) -> core::Task<void> {
    auto saved = co_await s.save();
    out.push_back(saved ? name : name + " failed: " + saved.error());
  };
  // The first save is much larger, so without ordering it would land last.
  ASSERT_TRUE(store->set("value", std::string(4 * 1024 * 1024, 'a')));
  core::spawn(saveAndNote(*store, completed, "first"));
  ASSERT_TRUE(store->set("value", "later"));
  core::spawn(saveAndNote(*store, completed, "second"));

  ASSERT_TRUE(loop.runUntil([&] { return completed.size() == 2; }));
  EXPECT_EQ(completed, (std::vector<std::string>{"first", "second"}));
  // Landing in the wrong order would leave the 4 MiB value in the file instead.
  EXPECT_EQ(test::readJson(file), (Json{{"value", "later"}}));
}

}  // namespace
}  // namespace gbx::platform
