/*
 * Translates page actions into WebDriver commands for one session and hands them to the shared
 * driver service, which must outlive the session. The constructor starts the program, stores the
 * session id and waits for the page; later commands build their address from that id through
 * path(). Elements are looked up by CSS selector and then passed around as the driver's opaque
 * references. The driver's errors arrive as exceptions, which only the destructor swallows.
 */
#include "e2e/shell/webdriver_session.hpp"

#include <stdexcept>
#include <thread>

namespace gbx::test {
namespace {

using namespace std::chrono_literals;

// W3C WebDriver's key for an element reference.
constexpr const char* kElementKey = "element-6066-11e4-a52e-4f735466cecf";

}  // namespace

std::string attributeSelector(std::string_view name, std::string_view value) {
  // Inside quotes a value needs escaping only for the quote, the backslash and line breaks.
  std::string selector = "[" + std::string(name) + "=\"";
  for (const char c : value) {
    if (c == '\n') {
      // The space ends the hexadecimal escape. Without it, a line break followed by "b" would be
      // read as the single escape \ab.
      selector += "\\a ";
      continue;
    }
    // The value a"b gives [id="a\"b"] for the name id, so the quote does not end the string early.
    if (c == '"' || c == '\\') {
      selector.push_back('\\');
    }
    selector.push_back(c);
  }
  selector += "\"]";
  return selector;
}

WebDriverSession::WebDriverSession(const WebDriverService& driver, const std::filesystem::path& program,
                                   const std::vector<std::string>& args)
    : driver_(driver) {
  Json programArgs = Json::array({"--automation"});
  for (const auto& arg : args) {
    programArgs.push_back(arg);
  }
  const Json request = {
      {"capabilities",
       {{"alwaysMatch",
         {{"webkitgtk:browserOptions", {{"binary", program.string()}, {"args", programArgs}}}}}}}};
  const Json session = driver_.post("/session", request);
  // The id must be stored before the wait below, because execute puts it into the command's path.
  sessionId_ = session.at("sessionId").get<std::string>();
  capabilities_ = session.value("capabilities", Json::object());
  waitUntil([this] { return execute("return document.readyState;") == "complete"; }, "the page to load");
}

// A destructor must not let an exception out, as that would terminate the test process.
WebDriverSession::~WebDriverSession() {
  try {
    (void)driver_.remove(path(""));
  } catch (const std::exception&) {
    // The program may have ended already; stopping the driver ends the rest.
  }
}

// command brings its own leading slash: "/title" in session "abc" gives "/session/abc/title". An
// empty command addresses the session itself.
std::string WebDriverSession::path(std::string_view command) const {
  return "/session/" + sessionId_ + std::string(command);
}

std::string WebDriverSession::title() const {
  return driver_.get(path("/title")).get<std::string>();
}

// A quoted attribute value takes ids that "#id" would need escaped, such as one starting with a
// digit.
PageElement WebDriverSession::byId(std::string_view id) const {
  return byCss(attributeSelector("id", id));
}

PageElement WebDriverSession::byCss(std::string_view selector) const {
  const Json found =
      driver_.post(path("/element"), {{"using", "css selector"}, {"value", std::string(selector)}});
  return PageElement{found.at(kElementKey).get<std::string>()};
}

std::vector<PageElement> WebDriverSession::allByCss(std::string_view selector) const {
  const Json found =
      driver_.post(path("/elements"), {{"using", "css selector"}, {"value", std::string(selector)}});
  // No match is an empty array here and so an empty vector, whereas byCss throws in that case.
  std::vector<PageElement> elements;
  for (const Json& element : found) {
    elements.push_back(PageElement{element.at(kElementKey).get<std::string>()});
  }
  return elements;
}

void WebDriverSession::click(const PageElement& element) const {
  (void)driver_.post(path("/element/" + element.id + "/click"), Json::object());
}

void WebDriverSession::type(const PageElement& element, std::string_view text) const {
  (void)driver_.post(path("/element/" + element.id + "/value"), {{"text", std::string(text)}});
}

void WebDriverSession::clear(const PageElement& element) const {
  (void)driver_.post(path("/element/" + element.id + "/clear"), Json::object());
}

std::string WebDriverSession::text(const PageElement& element) const {
  return driver_.get(path("/element/" + element.id + "/text")).get<std::string>();
}

bool WebDriverSession::displayed(const PageElement& element) const {
  return driver_.get(path("/element/" + element.id + "/displayed")).get<bool>();
}

namespace {

// The text's characters (UTF-8 code points), each as its own string.
std::vector<std::string> characters(std::string_view text) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // The lead byte tells the length: "é" starts with 0xC3, below 0xE0, so 2 bytes; the key code
    // U+E004 starts with 0xEE, so 3. The text must be valid UTF-8, since continuation bytes are
    // not checked. A sequence cut off at the end is merely shortened by substr.
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    out.emplace_back(text.substr(i, length));
    i += length;
  }
  return out;
}

}  // namespace

void WebDriverSession::pressKeys(const std::vector<std::string>& chords) const {
  Json steps = Json::array();
  for (const std::string& chord : chords) {
    const auto pressed = characters(chord);
    for (const std::string& key : pressed) {
      steps.push_back({{"type", "keyDown"}, {"value", key}});
    }
    // Releasing in reverse keeps a modifier held until the other key is up: Shift and Tab give
    // Shift down, Tab down, Tab up, Shift up. The steps of all chords go out together in one
    // command.
    for (auto key = pressed.rbegin(); key != pressed.rend(); ++key) {
      steps.push_back({{"type", "keyUp"}, {"value", *key}});
    }
  }
  (void)driver_.post(path("/actions"),
                     {{"actions", Json::array({{{"type", "key"}, {"id", "keyboard"}, {"actions", steps}}})}});
}

void WebDriverSession::typeKeys(std::string_view text) const {
  // Each character becomes a chord of its own, so "ab" presses and releases a before b. Passing
  // "ab" to pressKeys as one chord would hold both down together.
  pressKeys(characters(text));
}

// The script needs a return statement to hand back a value; without one the result is null.
Json WebDriverSession::execute(std::string_view script, const Json& args) const {
  return driver_.post(path("/execute/sync"), {{"script", std::string(script)}, {"args", args}});
}

// check runs at least once, even with a timeout of zero. An exception from check ends the wait at
// once, so a lookup of an element that may not exist yet fails instead of being tried again.
void WebDriverSession::waitUntil(const std::function<bool()>& check, std::string_view what,
                                 std::chrono::seconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!check()) {
    if (std::chrono::steady_clock::now() > deadline) {
      throw std::runtime_error("timed out waiting for " + std::string(what) + "\n" + driver_.log());
    }
    std::this_thread::sleep_for(50ms);
  }
}

}  // namespace gbx::test
