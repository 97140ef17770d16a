#pragma once
// Where the program keeps its secrets (the sign-in session): text values under
// text keys. Values are never logged or shown; error texts never carry them.
#include <expected>
#include <optional>
#include <string>

#include "core/task.hpp"

namespace gbx::platform {

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  // The value under key, nullopt when there is none.
  virtual core::Task<std::expected<std::optional<std::string>, std::string>> get(std::string key) = 0;
  virtual core::Task<std::expected<void, std::string>> set(std::string key, std::string value) = 0;
  // Removing a key that is not there succeeds.
  virtual core::Task<std::expected<void, std::string>> remove(std::string key) = 0;
};

}  // namespace gbx::platform
