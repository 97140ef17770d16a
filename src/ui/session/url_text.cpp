/*
 * Takes URLs and form text apart by searching for separators, working on views of the input and
 * copying only the results. Splitting does not decode: query and fragment come out still encoded,
 * and parseFormPairs decodes names and values after it has cut them apart, so an encoded "&" or
 * "=" stays inside its value.
 */
#include "ui/session/url_text.hpp"

#include <cctype>

#include "core/url_coding.hpp"
#include "ui/session/auth_settings.hpp"

namespace gbx::ui {

std::string encodeUriComponent(std::string_view text) {
  return core::encodeUriComponent(text);
}

std::map<std::string, std::string> parseFormPairs(std::string_view text) {
  std::map<std::string, std::string> pairs;
  while (!text.empty()) {
    const auto amp = text.find('&');
    const std::string_view pair = text.substr(0, amp);
    text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
    // Skips the gaps in text such as "a=1&&b=2".
    if (pair.empty()) {
      continue;
    }
    const auto eq = pair.find('=');
    // Without "=", the whole pair is the name and its value is empty. Only the first "=" splits,
    // so "a=b=c" gives a the value "b=c".
    pairs.emplace(core::formDecode(pair.substr(0, eq)),
                  eq == std::string_view::npos ? "" : core::formDecode(pair.substr(eq + 1)));
  }
  return pairs;
}

std::optional<UrlParts> splitUrl(std::string_view text) {
  const auto colon = text.find(':');
  // The colon tests come first, so text[0] is read only when the text is not empty.
  if (colon == 0 || colon == std::string_view::npos ||
      std::isalpha(static_cast<unsigned char>(text[0])) == 0) {
    return std::nullopt;
  }
  UrlParts parts;
  for (char c : text.substr(0, colon)) {
    if (std::isalnum(static_cast<unsigned char>(c)) == 0 && c != '+' && c != '-' && c != '.') {
      return std::nullopt;
    }
    parts.scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  std::string_view rest = text.substr(colon + 1);
  // The fragment is cut off before the query is looked for, because a "?" after "#" belongs to the
  // fragment. With both gone, a host directly followed by "?" also ends in the right place.
  if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
    parts.fragment = rest.substr(hash + 1);
    rest = rest.substr(0, hash);
  }
  if (const auto question = rest.find('?'); question != std::string_view::npos) {
    parts.query = rest.substr(question + 1);
    rest = rest.substr(0, question);
  }
  if (rest.starts_with("//")) {
    std::string_view authority = rest.substr(
        2, rest.find('/', 2) == std::string_view::npos ? std::string_view::npos : rest.find('/', 2) - 2);
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
      authority = authority.substr(at + 1);
    }
    // A bracketed IPv6 host contains colons, so it is cut after "]": "[::1]:8080" gives "[::1]".
    if (authority.starts_with("[")) {
      parts.host = authority.substr(0, authority.find(']') + 1);
    } else {
      parts.host = authority.substr(0, authority.find(':'));
    }
    for (char& c : parts.host) {
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
  }
  return parts;
}

std::string storageKeyFor(std::string_view supabaseUrl) {
  const auto parts = splitUrl(supabaseUrl);
  const std::string host = parts ? parts->host : std::string();
  return "sb-" + host.substr(0, host.find('.')) + "-auth-token";
}

}  // namespace gbx::ui
