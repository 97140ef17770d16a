#pragma once
// Secrets in the desktop's Secret Service (GNOME Keyring, KWallet...) through
// libsecret. Each secret is one item with the attribute "key" set to its key.
#include <libsecret/secret.h>

#include <atomic>

#include "platform/credentials/secret_backend.hpp"

namespace gbx::platform {

class SecretServiceBackend final : public SecretBackend {
 public:
  // schemaName names the program's items (its application id), label is the
  // item label the user sees in their keyring manager.
  SecretServiceBackend(std::string schemaName, std::string label);

  std::expected<std::optional<std::string>, SecretBackendError> lookup(const std::string& key) override;
  std::expected<void, SecretBackendError> store(const std::string& key, const std::string& value) override;
  std::expected<void, SecretBackendError> clear(const std::string& key) override;

 private:
  SecretBackendError failure(GError* raw);

  std::string schemaName_;
  std::string label_;
  SecretSchema schema_{};
  // Until the service has answered once, any failure means nobody is there.
  std::atomic<bool> answered_{false};
};

}  // namespace gbx::platform
