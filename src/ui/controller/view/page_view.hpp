#pragma once
// The controller's only way to the page. apply() sends one list of DOM patches;
// onMessage() receives what the page's view runtime forwards (clicks, changes,
// form submits, focus, script errors) as small JSON objects.
//
// Patch protocol (one JSON array per apply, applied in order):
//   {"op":"text","id":I,"text":S}            set text content (always as text)
//   {"op":"hidden","id":I,"hidden":B}        the hidden flag
//   {"op":"class","id":I,"name":C,"on":B}    add or remove one class
//   {"op":"checked","id":I,"checked":B}      a check box's checked flag
//   {"op":"disabled","id":I,"disabled":B}    a control's disabled flag
//   {"op":"attr","id":I,"name":N,"value":S}  set an attribute (value null removes it)
//   {"op":"value","id":I,"value":S}          an input's value
//   {"op":"style","id":I,"name":P,"value":S} one inline style property (e.g. "width")
//   {"op":"children","id":I,"children":[E...]}  replace the children with elements
//   {"op":"focus","id":I}                    give the element the keyboard focus
//   {"op":"select","id":I}                   focus a text field and select all of its text
// An element description E is {"tag":T,"classes":[...],"attrs":{...},"text":S,
// "children":[E...]}, every key but "tag" optional; never an HTML string.
// Only tags and attributes on the runtime's allow-list are created.
#include <functional>
#include <string>

#include "core/json.hpp"

namespace gbx::ui {

using PageMessageHandler = std::function<void(const Json& message)>;

// A message's "type"; empty when the message is not an object or its type is not
// text. Json::value() would throw for either, out of a signal handler.
[[nodiscard]] inline std::string messageType(const Json& message) {
  if (!message.is_object()) {
    return {};
  }
  const auto it = message.find("type");
  return it != message.end() && it->is_string() ? it->get<std::string>() : std::string();
}

class PageView {
 public:
  virtual ~PageView() = default;
  virtual void apply(const Json& patches) = 0;
  virtual void onMessage(PageMessageHandler handler) = 0;
};

}  // namespace gbx::ui
