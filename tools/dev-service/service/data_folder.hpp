#pragma once
// The dev service's data folder: the signing secret and the demo account (both
// made once per folder, files readable by the owner only), the accounts, the
// uploads and the log records. A marker file tells it apart from any other
// folder: a folder with content and no marker is never used, nor emptied.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace gbx::devservice {

struct DemoAccount {
  std::string email;
  std::string password;
};

class DataFolder {
 public:
  // Opens the folder, creating it (mode 0700) when missing; with reset, removes
  // everything in it first.
  static std::expected<DataFolder, std::string> open(const std::filesystem::path& root, bool reset);

  [[nodiscard]] const std::filesystem::path& root() const { return root_; }
  [[nodiscard]] std::filesystem::path uploadsDir() const { return root_ / "uploads"; }
  [[nodiscard]] std::filesystem::path accountsFile() const { return root_ / "accounts.json"; }
  [[nodiscard]] std::filesystem::path logsFile() const { return root_ / "logs.jsonl"; }

  // The secret the auth side signs access tokens with, made on first use.
  [[nodiscard]] std::expected<std::string, std::string> jwtSecret() const;
  // The demo account, its password made on first use.
  [[nodiscard]] std::expected<DemoAccount, std::string> demoAccount() const;

  static constexpr const char* kDemoEmail = "demo@example.com";

 private:
  explicit DataFolder(std::filesystem::path root) : root_(std::move(root)) {}
  std::filesystem::path root_;
};

// The demo account a data folder holds, without creating anything; nullopt when
// the folder has none yet.
[[nodiscard]] std::expected<std::optional<DemoAccount>, std::string> readDemoAccount(
    const std::filesystem::path& root);

}  // namespace gbx::devservice
