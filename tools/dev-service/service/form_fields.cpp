/*
 * Splits a form body at each '&' and each pair at its first '=', and decodes only afterwards, so
 * that an encoded %26 or %3D stays part of its name or value.
 */
#include "dev-service/service/form_fields.hpp"

#include "core/url_coding.hpp"

namespace gbx::devservice {

std::map<std::string, std::string> parseFormFields(std::string_view body) {
  std::map<std::string, std::string> fields;
  while (!body.empty()) {
    const auto amp = body.find('&');
    const std::string_view pair = body.substr(0, amp);
    body = amp == std::string_view::npos ? std::string_view() : body.substr(amp + 1);
    if (pair.empty()) {
      continue;
    }
    const auto equals = pair.find('=');
    const std::string name = core::formDecode(pair.substr(0, equals));
    const std::string value =
        equals == std::string_view::npos ? std::string() : core::formDecode(pair.substr(equals + 1));
    // emplace keeps the value already there: "a=1&a=2" gives "1". Both "a" and "a=" give an empty
    // value.
    fields.emplace(name, value);
  }
  return fields;
}

}  // namespace gbx::devservice
