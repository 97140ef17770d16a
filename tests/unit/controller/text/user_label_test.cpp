/*
 * Checks the label for a user, picked from name, e-mail and shortened id in that order, and the
 * coroutine that fetches the current user and returns that label. The coroutine tests pass a
 * lambda as the user source and read the result right after core::spawn, which works because the
 * lambda finishes at once.
 */
#include "ui/controller/text/user_label.hpp"

#include <gtest/gtest.h>

#include "core/spawn.hpp"

namespace gbx::ui {
namespace {

TEST(UserLabel, FollowsNameThenEmailThenShortId) {
  struct Case {
    const char* what;
    std::optional<UserInfo> user;
    std::string label;
  };
  // Ids are cut to eight characters, not bytes: the eight accented letters take sixteen bytes in
  // UTF-8 and still stay whole. An empty name or e-mail counts as absent.
  const Case cases[] = {
      {"no user", std::nullopt, ""},
      {"name wins", UserInfo{"abcdef1234", "ann@example.com", "Ann Lee"}, "Ann Lee"},
      {"empty name gives the e-mail", UserInfo{"abcdef1234", "ann@example.com", ""}, "ann@example.com"},
      {"no name gives the e-mail", UserInfo{"abcdef1234", "ann@example.com", std::nullopt},
       "ann@example.com"},
      {"neither gives the id", UserInfo{"abcdef1234-5678", std::nullopt, std::nullopt}, "User (abcdef12)"},
      {"empty ones give the id", UserInfo{"abcdef1234-5678", "", ""}, "User (abcdef12)"},
      {"short id is whole", UserInfo{"abc", std::nullopt, std::nullopt}, "User (abc)"},
      {"empty id", UserInfo{"", std::nullopt, std::nullopt}, "User ()"},
      {"characters, not bytes", UserInfo{"éèêëēėęě-rest", std::nullopt, std::nullopt}, "User (éèêëēėęě)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(userLabel(c.user), c.label) << c.what;
  }
}

TEST(UserLabel, GetSignedInUserLabelAsksForTheCurrentUser) {
  int asked = 0;
  std::string label = "unset";
  // The references come in as parameters because the lambda object is a temporary; captures would
  // be gone if the coroutine outlived this statement.
  core::spawn([](std::string& out, int& count) -> core::Task<void> {
    out = co_await getSignedInUserLabel([&count]() -> core::Task<std::optional<UserInfo>> {
      ++count;
      co_return UserInfo{"0123456789", std::nullopt, std::nullopt};
    });
  }(label, asked));
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(label, "User (01234567)");
}

TEST(UserLabel, NoCurrentUserGivesAnEmptyLabel) {
  // The starting value tells a label that was written empty from one that was not written.
  std::string label = "unset";
  core::spawn([](std::string& out) -> core::Task<void> {
    out = co_await getSignedInUserLabel(
        []() -> core::Task<std::optional<UserInfo>> { co_return std::nullopt; });
  }(label));
  EXPECT_EQ(label, "");
}

}  // namespace
}  // namespace gbx::ui
