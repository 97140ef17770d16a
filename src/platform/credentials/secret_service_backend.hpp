#pragma once
// Secrets in the desktop's Secret Service (GNOME Keyring, KWallet...) through
// libsecret. Each secret is one item with the attribute "key" set to its key.
#include <libsecret/secret.h>

#include <atomic>
#include <chrono>

#include "platform/credentials/call_deadline.hpp"
#include "platform/credentials/secret_backend.hpp"

namespace gbx::platform {

class SecretServiceBackend final : public SecretBackend {
 public:
  // How long one call may wait for the keyring: enough for a person to answer an
  // unlock prompt, not forever.
  static constexpr std::chrono::milliseconds kPatience{120'000};

  // schemaName names the program's items (its application id), label is the
  // item label the user sees in their keyring manager.
  SecretServiceBackend(std::string schemaName, std::string label,
                       std::chrono::milliseconds patience = kPatience);

  std::expected<std::optional<std::string>, SecretBackendError> lookup(const std::string& key) override;
  std::expected<void, SecretBackendError> store(const std::string& key, const std::string& value) override;
  std::expected<void, SecretBackendError> clear(const std::string& key) override;

 private:
  SecretBackendError failure(GError* raw, const CallDeadline& deadline);

  std::string schemaName_;
  std::string label_;
  std::chrono::milliseconds patience_;
  SecretSchema schema_{};
  // Until the service has answered once, any failure means nobody is there.
  std::atomic<bool> answered_{false};
};

}  // namespace gbx::platform
