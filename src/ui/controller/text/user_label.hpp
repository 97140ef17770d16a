#pragma once
// The label that names the signed-in user in the sidebar.
#include <functional>
#include <optional>
#include <string>

#include "core/task.hpp"
#include "ui/session/user_info.hpp"

namespace gbx::ui {

using CurrentUserInfoFn = std::function<core::Task<std::optional<UserInfo>>()>;

// No user: empty. Otherwise the name, else the e-mail, else "User (" + the first
// eight characters of the id + ")".
[[nodiscard]] std::string userLabel(const std::optional<UserInfo>& user);

// Asks for the current user and labels them. The function is held by the (lazy)
// task itself, so a temporary may be passed.
[[nodiscard]] core::Task<std::string> getSignedInUserLabel(CurrentUserInfoFn getCurrentUserInfo);

}  // namespace gbx::ui
