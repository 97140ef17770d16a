// The records over files a crash, another program or the user may have left:
// upload-history.json and preferences.json hold the input, then the real ledger
// and preferences open them, answer every query and write a change. Whatever
// the file held, nothing throws, the change is written and reads back, and a
// file that could not be read is kept aside, byte for byte, before it is replaced.
#include <fstream>
#include <iterator>
#include <sstream>

#include "core/virtual_loop.hpp"
#include "core/worker_pool.hpp"
#include "harness/fuzz_input.hpp"
#include "harness/run_task.hpp"
#include "harness/scratch_dir.hpp"
#include "platform/store/store_text.hpp"
#include "ui/records/history_rules.hpp"
#include "ui/records/preferences_store.hpp"
#include "ui/records/upload_history.hpp"

namespace {

using namespace gbx;

void writeFile(const std::filesystem::path& file, std::string_view bytes) {
  std::ofstream out(file, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string readFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The paths the stored ledger names (keys and filePath fields), and one it does not.
std::vector<std::string> pathsIn(std::string_view text) {
  std::vector<std::string> paths{"/home/ada/Desktop/Screenshot from 2024-05-01.png"};
  const Json stored = Json::parse(text, nullptr, false);
  if (!stored.is_object()) {
    return paths;
  }
  const auto history = stored.find("uploadHistory");
  if (history == stored.end() || !history->is_object() || !history->contains("byPath") ||
      !(*history)["byPath"].is_object()) {
    return paths;
  }
  for (const auto& [key, entry] : (*history)["byPath"].items()) {
    paths.push_back(key);
    if (const Json* filePath = ui::entryField(entry, "filePath");
        filePath != nullptr && filePath->is_string()) {
      paths.push_back(filePath->get<std::string>());
    }
    if (paths.size() > 16) {
      break;
    }
  }
  return paths;
}

// The byPath of ledger text; nullopt when the text holds none.
std::optional<Json> byPathIn(std::string_view text) {
  const auto values = platform::parseStoreText(text);
  if (!values || !values->contains("uploadHistory")) {
    return std::nullopt;
  }
  const Json* byPath = ui::entryField(*values->at("uploadHistory"), "byPath");
  if (byPath == nullptr || !byPath->is_object()) {
    return std::nullopt;
  }
  return *byPath;
}

// The entry of path in a byPath keyed as the ledger keys paths.
std::optional<Json> entryOf(const std::optional<Json>& byPath, const std::string& path) {
  if (!byPath || !byPath->contains(ui::historyKey(path))) {
    return std::nullopt;
  }
  return byPath->at(ui::historyKey(path));
}

// The entry of path as the ledger holds it once opened over text: earlier
// versions' keys are moved to each entry's own path.
std::optional<Json> loadedEntry(std::string_view text, const std::string& path) {
  auto byPath = byPathIn(text);
  if (byPath) {
    byPath = ui::rekeyedByPath(std::move(*byPath));
  }
  return entryOf(byPath, path);
}

// The entry of path in the ledger file as written (in the current key form).
std::optional<Json> storedEntry(std::string_view text, const std::string& path) {
  return entryOf(byPathIn(text), path);
}

// A failure keeps the entry's upload time, and an entry's time is its upload time
// when it has one: an entry uploaded before the retention window (or at time 0)
// is pruned by the very write that records its failure.
bool failureOutlivedByOldUpload(const std::optional<Json>& previous, std::int64_t now) {
  if (!previous) {
    return false;
  }
  const auto uploadedAt = ui::storedInteger(ui::entryField(*previous, "uploadedAt"));
  return uploadedAt && (*uploadedAt == 0 || *uploadedAt < now - ui::kHistoryRetentionMs);
}

void checkAsideCopy(const std::filesystem::path& dir, const std::string& name, std::string_view original) {
  // Text that was not a store is kept aside before the first save replaces it.
  if (original.empty() || platform::parseStoreText(original)) {
    return;
  }
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().filename().string().starts_with(name + ".unreadable-")) {
      fuzz::check(readFile(entry.path()) == original, "the file kept aside differs from the original");
      return;
    }
  }
  fuzz::fail("an unreadable " + name + " was replaced without being kept aside");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzz::ScratchDir scratch("records");
  static core::WorkerPool pool{1};
  const std::string_view text = fuzz::asText(data, size);
  const auto& dir = scratch.fresh();
  writeFile(dir / "upload-history.json", text);
  writeFile(dir / "preferences.json", text);

  core::VirtualLoop loop;
  const std::vector<std::string> paths = pathsIn(text);
  {
    ui::UploadHistory history(loop, pool, dir);
    (void)fuzz::run(loop, history.filterUnprocessed(paths));
    (void)fuzz::run(loop, history.isUploaded(paths.back()));
    (void)fuzz::run(loop, history.listRecentUploads(5));
    (void)fuzz::run(loop, history.getUploadStats());
    const auto previous = loadedEntry(text, paths.back());
    const bool wasUploaded = previous && ui::entryStatus(*previous) == "uploaded";
    fuzz::run(loop, history.markFailed(paths.back(), std::string(text.substr(0, 600))));
    if (wasUploaded) {
      // A file the service has taken stays uploaded, whatever fails later.
      fuzz::check(fuzz::run(loop, history.isUploaded(paths.back())), "a failure overwrote an upload");
    } else {
      const auto entry = storedEntry(readFile(dir / "upload-history.json"), paths.back());
      if (failureOutlivedByOldUpload(previous, loop.now())) {
        fuzz::check(!entry, "an entry uploaded before the retention window outlived its failure");
      } else {
        fuzz::check(entry && ui::entryStatus(*entry) == "failed" && ui::entryAttempts(*entry) >= 1,
                    "a failed upload was not recorded in the ledger file");
      }
      fuzz::check(!fuzz::run(loop, history.isUploaded(paths.back())), "a failed upload counts as uploaded");
    }
    // A file the ledger has written holds every entry under its own path's key.
    if (const std::string after = readFile(dir / "upload-history.json"); after != text) {
      if (const auto written = byPathIn(after)) {
        for (const auto& [key, entry] : written->items()) {
          const Json* filePath = ui::entryField(entry, "filePath");
          fuzz::check(filePath == nullptr || !filePath->is_string() ||
                          ui::historyKey(filePath->get<std::string>()) == key,
                      "an entry was written under another path's key");
        }
      }
    }
    fuzz::run(loop, history.pruneHistory());
  }
  checkAsideCopy(dir, "upload-history.json", text);

  ui::Preferences before;
  {
    ui::PreferencesStore preferences(loop, pool, dir);
    before = fuzz::run(loop, preferences.loadPreferences());
    fuzz::run(loop, preferences.saveNotificationsEnabled(!before.notificationsEnabled));
  }
  checkAsideCopy(dir, "preferences.json", text);
  ui::PreferencesStore reopened(loop, pool, dir);
  ui::Preferences expected = before;
  expected.notificationsEnabled = !before.notificationsEnabled;
  fuzz::check(fuzz::run(loop, reopened.loadPreferences()) == expected,
              "a saved preference did not read back, or another one changed");
  return 0;
}
