#pragma once
// The signed-in user as the auth service describes them.
#include <optional>
#include <string>

namespace gbx::ui {

struct UserInfo {
  std::string id;
  std::optional<std::string> email;
  std::optional<std::string> name;  // full name, else the short name, else none
};

}  // namespace gbx::ui
