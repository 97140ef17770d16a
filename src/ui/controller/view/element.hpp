#pragma once
// Element descriptions for the "children" patch: a tag with classes, attributes,
// text and child elements, never markup. Text nodes are {"tag":"#text","text":S}.
//
//   Element("li").cls("recent-upload-item").child(Element("span").cls("recent-upload-name").text(name))
#include <string_view>
#include <utility>

#include "core/json.hpp"

namespace gbx::ui {

class Element {
 public:
  explicit Element(std::string_view tag) : json_({{"tag", tag}}) {}

  Element& cls(std::string_view name) {
    json_["classes"].push_back(name);
    return *this;
  }
  Element& attr(std::string_view name, std::string_view value) {
    json_["attrs"][std::string(name)] = value;
    return *this;
  }
  // Set as text, never parsed.
  Element& text(std::string_view text) {
    json_["text"] = text;
    return *this;
  }
  Element& child(Json element) {
    json_["children"].push_back(std::move(element));
    return *this;
  }

  // NOLINTNEXTLINE(google-explicit-constructor): an Element is written where JSON is expected.
  operator Json() const& { return json_; }
  operator Json() && { return std::move(json_); }

 private:
  Json json_;
};

[[nodiscard]] inline Json textNode(std::string_view text) {
  return Json{{"tag", "#text"}, {"text", text}};
}

}  // namespace gbx::ui
