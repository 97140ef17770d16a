// URLs that reach the program from outside: the links of later launches
// ("glimmerbox:..." handed over by the desktop), and the sign-in callback URL
// the loopback listener announces, which the session splits and reads for its
// code (and refuses when it carries tokens instead).
#include <string>
#include <vector>

#include "core/text.hpp"
#include "harness/fuzz_input.hpp"
#include "platform/deeplink/deep_links.hpp"
#include "ui/controller/account/auth_changes.hpp"
#include "ui/session/url_text.hpp"

namespace {

bool isLowerAscii(std::string_view text) {
  return std::ranges::none_of(text, [](char c) { return c >= 'A' && c <= 'Z'; });
}

void checkCallbackUrl(std::string_view url) {
  using namespace gbx;
  const auto parts = ui::splitUrl(url);
  if (!parts) {
    return;
  }
  fuzz::check(!parts->scheme.empty() && isLowerAscii(parts->scheme),
              "a URL's scheme is empty or not lower case");
  fuzz::check(isLowerAscii(parts->host), "a URL's host is not lower case");
  fuzz::check(url.find(parts->query) != std::string_view::npos, "a URL's query is not part of the URL");
  fuzz::check(url.find(parts->fragment) != std::string_view::npos, "a URL's fragment is not part of the URL");
  for (const std::string* text : {&parts->query, &parts->fragment}) {
    for (const auto& [name, value] : ui::parseFormPairs(*text)) {
      fuzz::check(core::isValidUtf8(name) && core::isValidUtf8(value), "a decoded form pair is not UTF-8");
    }
  }
  // What a failed sign-in report records of the URL: never its query or fragment.
  const std::string reported = ui::withoutQueryAndFragment(url);
  fuzz::check(reported.find_first_of("?#") == std::string::npos, "a reported callback URL kept its query");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace gbx;
  const std::string_view text = fuzz::asText(data, size);
  checkCallbackUrl(text);

  // One launch's arguments, a line each: only valid links of the program's own
  // scheme reach the handler, in their order, in one batch.
  std::vector<std::string> arguments;
  for (std::string_view line : fuzz::lines(text)) {
    arguments.emplace_back(line);
  }
  platform::DeepLinkIntake intake("glimmerbox");
  std::vector<std::vector<std::string>> delivered;
  intake.deliver(arguments);  // before any handler: kept until one is set
  intake.onOpenUrls([&](const std::vector<std::string>& urls) { delivered.push_back(urls); });
  const std::vector<std::string> accepted = intake.accepted(arguments);
  for (const std::string& url : accepted) {
    fuzz::check(platform::hasUrlScheme(url, "glimmerbox") && core::isValidUtf8(url),
                "a link of another scheme, or not UTF-8, was accepted");
    checkCallbackUrl(url);
  }
  fuzz::check(accepted.empty() ? delivered.empty() : delivered.size() == 1 && delivered.front() == accepted,
              "the links delivered are not the accepted ones");
  return 0;
}
