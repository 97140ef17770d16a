/*
 * Keeps received uploads as pairs of files, with an index of the records in memory that answers
 * the queries. The constructor rebuilds the index from the .json files; after that add is what
 * extends it, writing the image, then the record, then the index entry. The methods that read or
 * extend the index hold mutex_ and hand out copies, so results stay valid after the lock is gone.
 * Image bytes are read from disk on demand by bytesOf.
 */
#include "dev-service/service/upload_store.hpp"

#include <algorithm>
#include <system_error>

#include "dev-service/service/time_text.hpp"
#include "dev-service/stand_in/tokens.hpp"
#include "platform/store/durable_file.hpp"

namespace gbx::devservice {
namespace {

namespace fs = std::filesystem;

// Fields read with at are required, and a missing one throws; those read with value fall back to a
// default. A present field of the wrong type throws in both cases, and so does text that was not
// JSON, so each ends as nullopt.
std::optional<StoredUpload> fromJson(const Json& json) {
  try {
    StoredUpload upload;
    upload.id = json.at("id").get<std::string>();
    upload.userId = json.at("user_id").get<std::string>();
    upload.email = json.value("email", "");
    upload.fileName = json.at("file_name").get<std::string>();
    upload.declaredType = json.value("declared_type", "");
    upload.imageType = json.at("image_type").get<std::string>();
    upload.size = json.at("size").get<std::int64_t>();
    upload.receivedAtMs = json.at("received_at_ms").get<std::int64_t>();
    upload.metadata = json.value("metadata", Json());
    upload.source = json.value("source", "");
    upload.storedName = json.at("stored_name").get<std::string>();
    return upload;
  } catch (const Json::exception&) {
    return std::nullopt;
  }
}

// Ids are made here from safe characters only; anything else never names a file.
bool isUploadId(std::string_view id) {
  return !id.empty() && id.size() <= 64 && std::ranges::all_of(id, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
}

// "<id>.<letters>": a plain file name in the uploads folder, whatever the record says.
bool isStoredName(const StoredUpload& upload) {
  // For the id "17-ab", "17-ab.png" passes, while "17-ab.", "17-ab.PNG" and "17-ab./../x" do not.
  // Since a record on disk can be edited by hand, this keeps bytesOf from following it out of the
  // folder.
  const std::string_view name = upload.storedName;
  const std::string prefix = upload.id + ".";
  return isUploadId(upload.id) && name.starts_with(prefix) && name.size() > prefix.size() &&
         std::ranges::all_of(name.substr(prefix.size()), [](char c) { return c >= 'a' && c <= 'z'; });
}

}  // namespace

// received_at repeats received_at_ms for human readers; fromJson ignores it.
Json toJson(const StoredUpload& upload) {
  return Json{{"id", upload.id},
              {"user_id", upload.userId},
              {"email", upload.email},
              {"file_name", upload.fileName},
              {"declared_type", upload.declaredType},
              {"image_type", upload.imageType},
              {"size", upload.size},
              {"received_at_ms", upload.receivedAtMs},
              {"received_at", isoUtc(upload.receivedAtMs)},
              {"metadata", upload.metadata},
              {"source", upload.source},
              {"stored_name", upload.storedName}};
}

UploadStore::UploadStore(fs::path dir) : dir_(std::move(dir)) {
  std::error_code ec;
  // With the error code, a folder that cannot be opened gives an empty index instead of an
  // exception.
  for (const auto& entry : fs::directory_iterator(dir_, ec)) {
    if (entry.path().extension() != ".json") {
      continue;
    }
    auto text = platform::readFileIfPresent(entry.path());
    // The outer test is for a failed read, the inner for a file that is not there. Either way the
    // record is skipped.
    if (!text || !*text) {
      continue;
    }
    auto upload = fromJson(Json::parse(**text, nullptr, false));
    if (upload && isStoredName(*upload)) {
      uploads_.push_back(std::move(*upload));
    }
  }
  // A folder is listed in no particular order, so arrival order has to be restored here for
  // newestFirst.
  std::ranges::sort(uploads_, {}, &StoredUpload::receivedAtMs);
}

std::expected<std::optional<StoredUpload>, std::string> UploadStore::add(StoredUpload upload,
                                                                         std::string_view bytes,
                                                                         const std::string& extension,
                                                                         const Gate& allow) {
  std::lock_guard lock(mutex_);
  std::vector<std::int64_t> times;
  for (const auto& earlier : uploads_) {
    if (earlier.userId == upload.userId) {
      times.push_back(earlier.receivedAtMs);
    }
  }
  // The gate runs while mutex_ is held, so it must decide from the times it is given: calling back
  // into this store would lock the same mutex twice.
  if (!allow(times)) {
    return std::optional<StoredUpload>();
  }
  // The random part keeps two uploads of the same millisecond apart. The extension must be
  // lower-case letters without the dot, such as "png"; with anything else isStoredName would drop
  // the record at the next start.
  upload.id = std::to_string(upload.receivedAtMs) + "-" + standin::randomToken(6);
  upload.storedName = upload.id + "." + extension;
  upload.size = static_cast<std::int64_t>(bytes.size());
  if (auto written = platform::replaceFileDurably(dir_ / upload.storedName, bytes); !written) {
    return std::unexpected(written.error());
  }
  // The record goes last: an upload without one is never listed.
  if (auto written = platform::replaceFileDurably(
          dir_ / (upload.id + ".json"),
          toJson(upload).dump(2, ' ', false, Json::error_handler_t::replace) + "\n");
      !written) {
    std::error_code ec;
    // Without its record the image could not be found again, so it is removed. A failure to remove
    // it is ignored, and the caller gets the error of the write.
    fs::remove(dir_ / upload.storedName, ec);
    return std::unexpected(written.error());
  }
  uploads_.push_back(upload);
  return std::optional<StoredUpload>(std::move(upload));
}

std::vector<StoredUpload> UploadStore::newestFirst(std::size_t max) const {
  std::lock_guard lock(mutex_);
  std::vector<StoredUpload> out(uploads_.rbegin(), uploads_.rend());
  if (out.size() > max) {
    out.resize(max);
  }
  return out;
}

std::size_t UploadStore::count() const {
  std::lock_guard lock(mutex_);
  return uploads_.size();
}

// The end is exclusive, so with the bounds from monthOf an upload at the very start of a month
// counts for that month and not for the one before.
int UploadStore::countFor(const std::string& userId, std::int64_t fromMs, std::int64_t toMs) const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(std::ranges::count_if(uploads_, [&](const StoredUpload& u) {
    return u.userId == userId && u.receivedAtMs >= fromMs && u.receivedAtMs < toMs;
  }));
}

std::optional<StoredUpload> UploadStore::find(std::string_view id) const {
  // An id of the wrong shape cannot be in the index, so it is turned away before the lock is
  // taken.
  if (!isUploadId(id)) {
    return std::nullopt;
  }
  std::lock_guard lock(mutex_);
  const auto it = std::ranges::find(uploads_, id, &StoredUpload::id);
  return it == uploads_.end() ? std::nullopt : std::optional(*it);
}

std::expected<std::string, std::string> UploadStore::bytesOf(const StoredUpload& upload) const {
  // No lock is needed: dir_ stays as constructed, and add lists an upload only after its image has
  // been written.
  auto bytes = platform::readFileIfPresent(dir_ / upload.storedName);
  if (!bytes) {
    return std::unexpected(bytes.error());
  }
  if (!*bytes) {
    return std::unexpected(upload.storedName + " is missing from " + dir_.string());
  }
  return std::move(**bytes);
}

}  // namespace gbx::devservice
