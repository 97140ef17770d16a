/*
 * Builds the label from the first of name and e-mail that is set and not empty, and falls back to
 * a shortened id. getSignedInUserLabel only fetches the user and passes it to userLabel.
 */
#include "ui/controller/text/user_label.hpp"

#include "core/text.hpp"

namespace gbx::ui {
namespace {

// The first n characters (code points), never cutting a character in two.
std::string firstCharacters(const std::string& text, std::size_t n) {
  // Invalid UTF-8 is repaired first, so the walk below meets whole characters. For "éab" and n = 2
  // it adds 2 + 1 bytes and returns "éa".
  const std::string valid = core::isValidUtf8(text) ? text : core::utf8Lossy(text);
  std::string_view rest = valid;
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const auto cp = core::firstCodePoint(rest);
    if (!cp) {
      break;
    }
    bytes += cp->length;
    rest.remove_prefix(cp->length);
  }
  return valid.substr(0, bytes);
}

}  // namespace

std::string userLabel(const std::optional<UserInfo>& user) {
  if (!user) {
    return "";
  }
  if (user->name && !user->name->empty()) {
    return *user->name;
  }
  if (user->email && !user->email->empty()) {
    return *user->email;
  }
  return "User (" + firstCharacters(user->id, 8) + ")";
}

core::Task<std::string> getSignedInUserLabel(CurrentUserInfoFn getCurrentUserInfo) {
  const std::optional<UserInfo> user = co_await getCurrentUserInfo();
  co_return userLabel(user);
}

}  // namespace gbx::ui
