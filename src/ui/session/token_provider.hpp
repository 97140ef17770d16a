#pragma once
// Access tokens for the service client and the error reporter, from the session.
#include <optional>
#include <string>

#include "core/task.hpp"

namespace gbx::ui {

class TokenProvider {
 public:
  virtual ~TokenProvider() = default;
  // A token the auth service accepts and that is not about to expire, or nullopt.
  virtual core::Task<std::optional<std::string>> getValidAccessToken() = 0;
  // Forces a refresh grant; the new access token, or nullopt.
  virtual core::Task<std::optional<std::string>> refreshAccessToken() = 0;
};

}  // namespace gbx::ui
