/*
 * Holds the entries of one JSON file in memory and leaves the file work to a worker thread. open()
 * reads and parses there, then builds the store; set() changes memory only; save() takes a
 * snapshot, waits for its turn and writes it. A failed save arms a timer that calls save() again.
 * The flag for moving an unreadable file aside travels from open() to the first save that manages
 * it, and is read and cleared only while that save holds its turn.
 */
#include "platform/store/json_file_store.hpp"

#include <utility>

#include "core/spawn.hpp"
#include "core/text.hpp"
#include "platform/store/durable_file.hpp"

namespace gbx::platform {
namespace {

// Keeps the file directly inside the data folder: "..", "a/b" and an empty name are all refused.
bool isPlainFileName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

struct ReadOutcome {
  StoreValues values;
  bool keepAsideFirst = false;
};

// Missing, empty and unparseable files all open as an empty store, but only an unparseable one
// with content asks to be kept aside. A read error is passed on instead, so no store exists that
// could overwrite that file.
std::expected<ReadOutcome, std::string> readStore(const std::filesystem::path& file) {
  removeStaleTemporaries(file);
  auto content = readFileIfPresent(file);
  if (!content) {
    return std::unexpected(content.error());
  }
  if (!*content) {
    return ReadOutcome{};
  }
  if (auto values = parseStoreText(**content)) {
    return ReadOutcome{std::move(*values), false};
  }
  // An empty file holds nothing worth keeping.
  return ReadOutcome{{}, !(*content)->empty()};
}

struct WriteOutcome {
  std::expected<void, std::string> result;
  bool keptAside = false;
};

// The text is made first, so values that cannot be serialised leave the disk untouched. keptAside
// is reported apart from the result because the move may succeed and the replacement after it
// still fail.
WriteOutcome writeStore(const std::filesystem::path& file, const StoreValues& snapshot,
                        std::optional<std::int64_t> keepAsideStamp) {
  WriteOutcome outcome;
  auto text = serializeStore(snapshot);
  if (!text) {
    outcome.result = std::unexpected(text.error());
    return outcome;
  }
  if (auto dir = ensureDirectory(file.parent_path()); !dir) {
    outcome.result = dir;
    return outcome;
  }
  if (keepAsideStamp) {
    if (auto aside = keepAside(file, *keepAsideStamp); !aside) {
      outcome.result = aside;
      return outcome;
    }
    outcome.keptAside = true;
  }
  outcome.result = replaceFileDurably(file, *text);
  return outcome;
}

}  // namespace

core::Task<JsonFileStore::Opened> JsonFileStore::open(core::EventLoop& loop, core::WorkerPool& pool,
                                                      std::filesystem::path dataDir, std::string fileName) {
  if (!isPlainFileName(fileName)) {
    co_return std::unexpected("invalid store file name: " + fileName);
  }
  auto file = dataDir / fileName;
  auto read = co_await core::runOnWorker(pool, loop, [&file] { return readStore(file); });
  if (!read) {
    co_return std::unexpected(read.error());
  }
  // make_shared needs a public constructor; the private Passkey type keeps outside code from
  // naming what it takes. save() needs the shared ownership for shared_from_this().
  co_return std::make_shared<JsonFileStore>(Passkey{}, loop, pool, std::move(file), std::move(read->values),
                                            read->keepAsideFirst);
}

JsonFileStore::JsonFileStore(Passkey /*key*/, core::EventLoop& loop, core::WorkerPool& pool,
                             std::filesystem::path file, StoreValues values, bool keepAsideFirst)
    : loop_(loop),
      pool_(pool),
      file_(std::move(file)),
      values_(std::move(values)),
      keepAsideFirst_(keepAsideFirst),
      turns_(loop) {}

std::optional<Json> JsonFileStore::get(std::string_view key) const {
  const auto it = values_.find(key);
  if (it == values_.end()) {
    return std::nullopt;
  }
  // Gives a copy. A stored JSON null comes back as an optional that holds null, unlike a missing
  // key.
  return *it->second;
}

std::expected<void, std::string> JsonFileStore::set(std::string key, Json value) {
  if (!core::isValidUtf8(key)) {
    return std::unexpected("cannot store a value in " + file_.filename().string() +
                           ": key is not valid UTF-8");
  }
  if (auto reason = unstorableReason(value)) {
    return std::unexpected("cannot store " + key + " in " + file_.filename().string() + ": " + *reason);
  }
  // Puts in a new shared value and never alters the old one, because the snapshot of a running
  // save may still point to it.
  values_.insert_or_assign(std::move(key), std::make_shared<const Json>(std::move(value)));
  return {};
}

core::Task<std::expected<void, std::string>> JsonFileStore::save() {
  const auto self = shared_from_this();  // the store outlives its own saves
  // Quitting waits (a little) for this save, also while it waits for its turn.
  const core::WorkInFlight::Token finishing = pool_.finishBeforeExit().begin();
  // Taken before the first co_await, so a set() made while this save waits for its turn is left to
  // a later save.
  const StoreValues snapshot = values_;  // shares the values; nothing is copied deeply
  auto turn = co_await turns_.lock();
  std::optional<std::int64_t> keepAsideStamp;
  // Read only once the turn is held: an earlier save may have moved the bad file already, and a
  // second move would take away the good file it wrote.
  if (keepAsideFirst_) {
    keepAsideStamp = loop_.now();
  }
  const auto outcome =
      co_await core::runOnWorker(pool_, loop_, [&] { return writeStore(file_, snapshot, keepAsideStamp); });
  if (outcome.keptAside) {
    keepAsideFirst_ = false;
  }
  if (outcome.result) {
    // A later save holds everything the failed one had, so its success makes the waiting retry
    // needless.
    if (retryTimer_ != 0) {
      loop_.cancelTimer(std::exchange(retryTimer_, 0));
    }
  } else {
    retryLater();
  }
  co_return outcome.result;
}

void JsonFileStore::retryLater() {
  // One retry at a time; 0 means no timer is waiting.
  if (retryTimer_ != 0) {
    return;
  }
  // The timer does not keep the store alive: a store nobody holds has nobody to save for.
  retryTimer_ = loop_.startTimer(kRetryAfterFailure, [weak = weak_from_this()] {
    const auto self = weak.lock();
    if (!self) {
      return;
    }
    // Cleared before saving, or a second failure would see a timer still waiting and arm no new
    // one.
    self->retryTimer_ = 0;
    // The store is passed as a parameter, which lives in the coroutine's frame; a capture would
    // end with the lambda while the save is still suspended.
    core::spawn(
        [](std::shared_ptr<JsonFileStore> store) -> core::Task<void> { (void)co_await store->save(); }(self));
  });
}

}  // namespace gbx::platform
