#pragma once
// The body of a request to a stand-in service, read as it streams in: the parts
// of a multipart/form-data body in the order they came, or the raw body.
#include <optional>
#include <string>
#include <vector>

namespace httplib {
struct Request;
class ContentReader;
}  // namespace httplib

namespace gbx::standin {

struct FormPart {
  std::string name;
  std::optional<std::string> fileName;     // decoded as browsers and form parsers do
  std::optional<std::string> contentType;  // nullopt when the part had none
  std::string bytes;
};

struct RequestBody {
  std::vector<FormPart> parts;  // multipart bodies only
  std::string raw;              // every other body
};

[[nodiscard]] RequestBody readRequestBody(const httplib::Request& request,
                                          const httplib::ContentReader& read);

// A form field's name or file name as a multipart parser reads it from its
// quoted text: "%0A", "%0D" and "%22" stand for LF, CR and '"', the escapes
// HTML forms and libcurl use.
[[nodiscard]] std::string decodeFormFieldName(const std::string& quoted);

// The first part of that name, or nullptr.
[[nodiscard]] const FormPart* findPart(const std::vector<FormPart>& parts, const std::string& name);

}  // namespace gbx::standin
