#pragma once
// The screenshots the API received, each kept in the data folder's uploads/ as
// "<id>.<image extension>" beside "<id>.json" with what came with it. Files are
// found by id through the index only, never by a name taken from a request.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"

namespace gbx::devservice {

struct StoredUpload {
  std::string id;
  std::string userId;
  std::string email;
  std::string fileName;      // as the client named it
  std::string declaredType;  // the part's Content-Type, "" when none
  std::string imageType;     // what the bytes are ("image/png"...)
  std::int64_t size = 0;
  std::int64_t receivedAtMs = 0;
  Json metadata;       // the "metadata" part, parsed; null when absent
  std::string source;  // the "source" part
  std::string storedName;
};

class UploadStore {
 public:
  // Reads the index of what the folder holds; records that do not parse are skipped.
  explicit UploadStore(std::filesystem::path dir);

  // Stores the upload when allow(uploads of this user so far, by time) says so,
  // under one lock, so that two uploads at the limit cannot both pass. Gives the
  // record, nullopt when refused, or the error text of a failed write.
  using Gate = std::function<bool(const std::vector<std::int64_t>& userUploadTimesMs)>;
  std::expected<std::optional<StoredUpload>, std::string> add(StoredUpload upload, std::string_view bytes,
                                                              const std::string& extension,
                                                              const Gate& allow);

  [[nodiscard]] std::vector<StoredUpload> newestFirst(std::size_t max) const;
  [[nodiscard]] std::size_t count() const;
  // How many uploads of the user arrived in [fromMs, toMs).
  [[nodiscard]] int countFor(const std::string& userId, std::int64_t fromMs, std::int64_t toMs) const;
  [[nodiscard]] std::optional<StoredUpload> find(std::string_view id) const;
  // The stored bytes of an upload of this store.
  [[nodiscard]] std::expected<std::string, std::string> bytesOf(const StoredUpload& upload) const;

 private:
  std::filesystem::path dir_;
  mutable std::mutex mutex_;
  std::vector<StoredUpload> uploads_;  // in arrival order
};

[[nodiscard]] Json toJson(const StoredUpload& upload);

}  // namespace gbx::devservice
