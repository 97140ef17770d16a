#pragma once
// The blocking side of the credential store: one place that keeps secrets, called
// from the credential thread only, never from the main loop.
#include <expected>
#include <optional>
#include <string>

namespace gbx::platform {

struct SecretBackendError {
  // True when the backend could not be reached at all (no Secret Service on the
  // session bus, no session bus), as opposed to refusing or failing an operation.
  bool unreachable = false;
  std::string text;
};

class SecretBackend {
 public:
  virtual ~SecretBackend() = default;
  virtual std::expected<std::optional<std::string>, SecretBackendError> lookup(const std::string& key) = 0;
  virtual std::expected<void, SecretBackendError> store(const std::string& key, const std::string& value) = 0;
  virtual std::expected<void, SecretBackendError> clear(const std::string& key) = 0;
};

}  // namespace gbx::platform
