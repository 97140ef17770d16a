#pragma once
// What the account panel shows of the signed-in user.
#include <optional>
#include <string>

#include "core/json.hpp"

namespace gbx::ui {

struct UserInfo {
  std::string id;
  std::optional<std::string> email;
  std::optional<std::string> name;  // full_name, else name, from the user's metadata

  bool operator==(const UserInfo&) const = default;
};

// From the auth service's user record.
[[nodiscard]] UserInfo userInfoFrom(const Json& user);

}  // namespace gbx::ui
