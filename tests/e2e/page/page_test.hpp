#pragma once
// Test fixture for the page in the real web view: one private Xvfb server per
// test process, a fresh window with the page loaded for every test, and helpers
// that read the page's state back as JSON.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "page-snapshot/page_window.hpp"

namespace gbx::tools {
class DisplaySession;
}

namespace gbx::test {

// GTK opens one display per process (a private Xvfb server); every test of the
// process shares it.
tools::DisplaySession& sharedDisplay();

class PageTest : public ::testing::Test {
 protected:
  static constexpr int kWidth = 1200;
  static constexpr int kHeight = 800;

  void SetUp() override;
  void TearDown() override;

  tools::PageWindow& page() { return *window_; }

  // Evaluates a script; throws when it fails, so the test fails with the reason.
  Json eval(std::string_view script);
  // Applies patches and waits until the page has carried them out.
  void applyAndSettle(const Json& patches);
  void resize(int width, int height);
  // Switches transitions off, so that styles can be read at their end values at once.
  void freezeTransitions();
  // Waits until the page has posted a message of this type; gives the first one.
  Json waitForMessage(std::string_view type);
  // Runs a script and gives every message the page posted because of it, in
  // order: a marker posted after the script shows that nothing else is on its way.
  std::vector<Json> messagesCausedBy(std::string_view script);
  // Messages of this type posted so far.
  [[nodiscard]] std::vector<Json> messagesOfType(std::string_view type) const;

  // The element takes up room on the page (it and its ancestors are displayed).
  bool displayed(std::string_view id);
  // getComputedStyle(element)[property], for an element with an id.
  std::string computed(std::string_view id, std::string_view property);

 private:
  std::unique_ptr<tools::PageWindow> window_;
};

// A JavaScript string literal holding text.
std::string jsString(std::string_view text);

}  // namespace gbx::test
