/*
 * Opens the page in a window of its own for each test, runs scripts and patches in it and reads
 * back values and posted messages. SetUp takes the shared display first, then expects exactly one
 * message, ready, and clears it, so that a test starts with an empty list. The waiting helpers all
 * read that one list in the window; messagesCausedBy also empties it before and after its script,
 * so earlier messages are lost. A failing helper throws, which ends the test with the reason.
 */
#include "e2e/page/page_test.hpp"

#include <stdexcept>

#include "page-snapshot/display_session.hpp"

namespace gbx::test {
tools::DisplaySession& sharedDisplay() {
  // Opened on the first call and kept until the process ends. If opening throws, the static stays
  // unset and the next call tries again.
  static const std::unique_ptr<tools::DisplaySession> session = [] {
    auto opened = tools::DisplaySession::open(tools::DisplayChoice::ownServer);
    if (!opened) {
      throw std::runtime_error("no display for the page: " + opened.error());
    }
    return std::move(*opened);
  }();
  return *session;
}

std::string jsString(std::string_view text) {
  // JSON quoting doubles as JavaScript quoting: a"b becomes "a\"b", so an id or a property cannot
  // break out of the script it is put into.
  return Json(std::string(text)).dump();
}

void PageTest::SetUp() {
  sharedDisplay();
  auto opened = tools::PageWindow::open(kWidth, kHeight);
  ASSERT_TRUE(opened.has_value()) << opened.error();
  window_ = std::move(*opened);
  // Only what the test itself causes is of interest.
  ASSERT_EQ(window_->messages().size(), 1U);
  ASSERT_EQ(window_->messages().front(), Json({{"type", "ready"}}));
  window_->clearMessages();
}

void PageTest::TearDown() {
  window_.reset();
}

Json PageTest::eval(std::string_view script) {
  auto value = window_->evaluate(script);
  if (!value) {
    throw std::runtime_error(value.error() + "\nscript: " + std::string(script));
  }
  return *value;
}

void PageTest::applyAndSettle(const Json& patches) {
  window_->apply(patches);
  auto settled = window_->settle();
  if (!settled) {
    throw std::runtime_error(settled.error());
  }
}

void PageTest::resize(int width, int height) {
  auto sized = window_->resize(width, height);
  if (!sized) {
    throw std::runtime_error(sized.error());
  }
}

void PageTest::freezeTransitions() {
  // Through the CSS object model: the page's policy allows no inline style sheets.
  eval(
      "document.styleSheets[0].insertRule('*, *::before, *::after { transition: none !important; }', 0); "
      "true");
}

Json PageTest::waitForMessage(std::string_view type) {
  const bool arrived = window_->runUntil([&] { return !messagesOfType(type).empty(); });
  if (!arrived) {
    throw std::runtime_error("the page posted no \"" + std::string(type) + "\" message");
  }
  return messagesOfType(type).front();
}

std::vector<Json> PageTest::messagesCausedBy(std::string_view script) {
  window_->clearMessages();
  eval(script);
  eval("window.webkit.messageHandlers.gbx.postMessage(JSON.stringify({type: 'test-marker'})); true");
  waitForMessage("test-marker");
  std::vector<Json> caused;
  // Stops at the marker: a list of click, test-marker gives just the click.
  for (const auto& message : window_->messages()) {
    if (message.value("type", "") == "test-marker") {
      break;
    }
    caused.push_back(message);
  }
  window_->clearMessages();
  return caused;
}

std::vector<Json> PageTest::messagesOfType(std::string_view type) const {
  std::vector<Json> found;
  for (const auto& message : window_->messages()) {
    if (message.value("type", "") == type) {
      found.push_back(message);
    }
  }
  return found;
}

bool PageTest::displayed(std::string_view id) {
  // An element under display: none has no boxes and counts as not displayed, while one that is
  // merely invisible still has them.
  return eval("document.getElementById(" + jsString(id) + ").getClientRects().length > 0").get<bool>();
}

std::string PageTest::computed(std::string_view id, std::string_view property) {
  return eval("getComputedStyle(document.getElementById(" + jsString(id) + ")).getPropertyValue(" +
              jsString(property) + ")")
      .get<std::string>();
}

}  // namespace gbx::test
