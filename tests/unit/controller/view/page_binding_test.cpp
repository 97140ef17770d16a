/*
 * Checks how PageBinding reacts to messages arriving from the page. Messages go in through
 * dom.send, and the number of recorded applies shows whether a render was sent. messageType is
 * also checked on its own, since it must give an empty string for a message without a text type.
 */
#include "ui/controller/view/page_binding.hpp"

#include <gtest/gtest.h>

#include "render_fixture.hpp"
#include "support/controller/dom_model.hpp"

namespace gbx::ui {
namespace {

// A reload ("ready" after the first one) writes every element again; messages
// whose type is missing or not text are neither a reload nor a fault.
class PageBindingTest : public ::testing::Test {
 protected:
  test::DomModel dom = test::DomModel::forPage();
  Store<AppState> store{AppState{}};
  // Declared last, so it is built after the store and the model it is given and destroyed before
  // them.
  PageBinding binding{store, dom, newYorkDates()};

  [[nodiscard]] std::size_t applies() const { return dom.applied().size(); }
};

TEST_F(PageBindingTest, SecondReadyRendersEverythingAgain) {
  dom.send(Json{{"type", "ready"}});
  // Counted after the first ready, so the difference belongs to the second one; the state does not
  // change in between.
  const std::size_t before = applies();
  dom.send(Json{{"type", "ready"}});
  ASSERT_EQ(applies(), before + 1);
  EXPECT_GT(dom.applied().back().size(), 10U);
}

TEST_F(PageBindingTest, MessagesWithoutATextTypeAreIgnored) {
  const Json odd[] = {
      Json{{"type", 5}},
      Json{{"type", nullptr}},
      Json{{"type", Json::array({"ready"})}},
      Json{{"kind", "ready"}},
      Json::array({"not", "an", "object"}),
      Json("ready"),
      Json(7),
  };
  for (const Json& message : odd) {
    EXPECT_NO_THROW(dom.send(message)) << message.dump();
  }
  // The odd messages are sent again after a first ready, since a ready counts as a reload only
  // from then on.
  dom.send(Json{{"type", "ready"}});
  const std::size_t afterFirstReady = applies();
  for (const Json& message : odd) {
    EXPECT_NO_THROW(dom.send(message)) << message.dump();
  }
  EXPECT_EQ(applies(), afterFirstReady) << "an odd message counted as a reload";
}

TEST(MessageTypeTest, ReadsOnlyATextType) {
  EXPECT_EQ(messageType(Json{{"type", "click"}}), "click");
  EXPECT_EQ(messageType(Json{{"type", 5}}), "");
  EXPECT_EQ(messageType(Json{{"type", false}}), "");
  EXPECT_EQ(messageType(Json::object()), "");
  // The type is read from the message itself, not from an object nested in it.
  EXPECT_EQ(messageType(Json::array({Json{{"type", "ready"}}})), "");
  EXPECT_EQ(messageType(Json("ready")), "");
  EXPECT_EQ(messageType(Json()), "");
}

}  // namespace
}  // namespace gbx::ui
