#pragma once
// One WebDriver session on the real program: the driver starts the program
// with "--automation" and drives its page as a person would. Commands throw
// with the driver's error when they fail, so a test fails with the reason.
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "e2e/shell/webdriver_service.hpp"

namespace gbx::test {

// A CSS selector for the elements whose attribute name is exactly value.
[[nodiscard]] std::string attributeSelector(std::string_view name, std::string_view value);

// An element of the page, as the driver knows it.
// WebDriver's codes of keys that are no characters.
namespace keys {
inline constexpr const char* kTab = "\uE004";
inline constexpr const char* kEnter = "\uE007";
inline constexpr const char* kShift = "\uE008";
inline constexpr const char* kEscape = "\uE00C";
inline constexpr const char* kSpace = " ";
}  // namespace keys

struct PageElement {
  std::string id;  // the driver's reference, not the element's id attribute
};

class WebDriverSession {
 public:
  // Starts program (with "--automation" and then args) through driver and
  // waits until its page has loaded.
  WebDriverSession(const WebDriverService& driver, const std::filesystem::path& program,
                   const std::vector<std::string>& args = {});
  // Ends the session; the driver closes the program's window.
  ~WebDriverSession();
  WebDriverSession(const WebDriverSession&) = delete;
  WebDriverSession& operator=(const WebDriverSession&) = delete;

  // What the program told the driver about itself (browserName, browserVersion...).
  [[nodiscard]] const Json& capabilities() const { return capabilities_; }

  [[nodiscard]] std::string title() const;
  // The element whose id attribute is id; throws when there is none.
  [[nodiscard]] PageElement byId(std::string_view id) const;
  // The first element that a CSS selector matches; throws when there is none.
  [[nodiscard]] PageElement byCss(std::string_view selector) const;
  // Every element that a CSS selector matches, in document order (maybe none).
  [[nodiscard]] std::vector<PageElement> allByCss(std::string_view selector) const;
  void click(const PageElement& element) const;
  // Types text into a form field key by key, as a person would.
  void type(const PageElement& element, std::string_view text) const;
  // Empties a form field.
  void clear(const PageElement& element) const;
  [[nodiscard]] std::string text(const PageElement& element) const;
  [[nodiscard]] bool displayed(const PageElement& element) const;
  // Presses keys wherever the keyboard focus is, as a person would, one chord after
  // another: each chord's keys (characters, or the key codes below) go down in
  // order and come up in reverse.
  void pressKeys(const std::vector<std::string>& chords) const;
  // Types text wherever the keyboard focus is, a character at a time.
  void typeKeys(std::string_view text) const;
  // Runs script (a function body; arguments in `arguments`) in the page and gives its result.
  Json execute(std::string_view script, const Json& args = Json::array()) const;

  // Polls check until it holds; throws after timeout, naming what.
  void waitUntil(const std::function<bool()>& check, std::string_view what,
                 std::chrono::seconds timeout = std::chrono::seconds(30)) const;

 private:
  [[nodiscard]] std::string path(std::string_view command) const;

  const WebDriverService& driver_;
  std::string sessionId_;
  Json capabilities_;
};

}  // namespace gbx::test
