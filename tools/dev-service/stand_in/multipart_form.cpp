/*
 * Turns an incoming HTTP request into a RequestBody while its bytes are still arriving. A
 * multipart request fills a list of parts, with field and file names unescaped on the way; other
 * requests go into one raw string. Field lookup afterwards is a linear search over those parts.
 */
#include "dev-service/stand_in/multipart_form.hpp"

#include <httplib.h>

#include <algorithm>

namespace gbx::standin {

std::string decodeFormFieldName(const std::string& quoted) {
  std::string out;
  for (std::size_t i = 0; i < quoted.size(); ++i) {
    // The bound needs two characters after the percent sign, so a trailing "%2" is copied as it
    // stands. Matching is exact: "a%22b" becomes a"b, while "%0a" or "%41" stays unchanged.
    if (quoted[i] == '%' && i + 2 < quoted.size()) {
      const auto code = quoted.substr(i + 1, 2);
      const char* decoded = code == "0A" ? "\n" : code == "0D" ? "\r" : code == "22" ? "\"" : nullptr;
      if (decoded != nullptr) {
        out += decoded;
        i += 2;
        continue;
      }
    }
    out += quoted[i];
  }
  return out;
}

RequestBody readRequestBody(const httplib::Request& request, const httplib::ContentReader& read) {
  RequestBody body;
  if (request.is_multipart_form_data()) {
    read(
        [&](const httplib::MultipartFormData& part) {
          FormPart received{decodeFormFieldName(part.name), std::nullopt, std::nullopt, {}};
          if (!part.filename.empty()) {
            received.fileName = decodeFormFieldName(part.filename);
          }
          if (!part.content_type.empty()) {
            received.contentType = part.content_type;
          }
          body.parts.push_back(std::move(received));
          return true;
        },
        [&](const char* data, std::size_t length) {
          // Content chunks carry no part name, so they belong to the part whose header callback
          // ran last; a large part may take several appends.
          if (!body.parts.empty()) {
            body.parts.back().bytes.append(data, length);
          }
          return true;
        });
  } else {
    read([&](const char* data, std::size_t length) {
      body.raw.append(data, length);
      return true;
    });
  }
  return body;
}

const FormPart* findPart(const std::vector<FormPart>& parts, const std::string& name) {
  const auto it = std::ranges::find(parts, name, &FormPart::name);
  return it == parts.end() ? nullptr : &*it;
}

}  // namespace gbx::standin
