#pragma once
// Secrets in one JSON file (an object of key to text), for desktops without a
// Secret Service. The file is readable by its owner only (0600) and replaced
// atomically (temporary file, fsync, rename), so a crash never leaves half of it.
#include <filesystem>
#include <mutex>

#include "core/json.hpp"
#include "platform/credentials/secret_backend.hpp"

namespace gbx::platform {

class FileBackend final : public SecretBackend {
 public:
  explicit FileBackend(std::filesystem::path file);

  std::expected<std::optional<std::string>, SecretBackendError> lookup(const std::string& key) override;
  std::expected<void, SecretBackendError> store(const std::string& key, const std::string& value) override;
  std::expected<void, SecretBackendError> clear(const std::string& key) override;

  [[nodiscard]] const std::filesystem::path& path() const { return file_; }

 private:
  // The file's object; an empty one when the file does not exist.
  std::expected<Json, std::string> read() const;
  // Like read(), but a file that cannot be parsed is moved aside (kept, never
  // deleted) so a new session can still be saved.
  std::expected<Json, std::string> readForUpdate();
  std::expected<void, std::string> write(const Json& object) const;

  std::filesystem::path file_;
  std::mutex mutex_;
};

}  // namespace gbx::platform
