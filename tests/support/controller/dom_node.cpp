/*
 * Builds, edits, copies and prints the element tree that stands in for a page in tests. buildNode
 * checks a JSON description against the rules in runtime_rules.hpp and fills the node through
 * setClass, setAttribute and setText, which keep classes, attributes, styles and flags in step.
 * Each parent owns its children, and appendChild is the one place that sets the link back to the
 * parent. describeNode turns a tree back into JSON, while snapshotNode prints it as text that two
 * pages can be compared by.
 */
#include "support/controller/dom_node.hpp"

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "support/controller/runtime_rules.hpp"

namespace gbx::test {
namespace {

// Never returns, so buildNode can use a value straight after the test that rejects a bad one.
[[noreturn]] void refuse(const std::string& why, const Json& description) {
  throw std::invalid_argument("element description " + description.dump() + ": " + why);
}

// The result is a view into the argument and must not outlive it. Blank input gives an empty view;
// for "  a b " the first kept index is 2 and the last is 4, so 3 characters remain.
std::string_view trim(std::string_view s) {
  const std::size_t first = s.find_first_not_of(" \t\n\r\f");
  if (first == std::string_view::npos) {
    return {};
  }
  return s.substr(first, s.find_last_not_of(" \t\n\r\f") - first + 1);
}

std::string lower(std::string_view s) {
  std::string out(s);
  // The lambda takes unsigned char because tolower is undefined for most negative values, which a
  // plain char may hold for non-ASCII bytes.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

}  // namespace

bool DomNode::hasClass(std::string_view name) const {
  return std::find(classes.begin(), classes.end(), name) != classes.end();
}

std::string DomNode::textContent() const {
  if (isText()) {
    return text;
  }
  std::string out;
  for (const auto& child : children) {
    out += child->textContent();
  }
  return out;
}

// Keeps the list free of duplicates and in order of first addition; adding a present class or
// removing an absent one changes nothing.
void DomNode::setClass(std::string_view name, bool on) {
  const auto it = std::find(classes.begin(), classes.end(), name);
  if (on && it == classes.end()) {
    classes.emplace_back(name);
  } else if (!on && it != classes.end()) {
    classes.erase(it);
  }
}

void DomNode::setAttribute(std::string_view name, const std::string* newValue) {
  if (name == "class") {
    classes.clear();
    if (newValue != nullptr) {
      std::size_t start = 0;
      while (start < newValue->size()) {
        // min turns "not found" into the end of the string, so the last name needs no separator
        // after it. For " a  b" the starts are 0, 1, 3 and 4; the empty pieces at 0 and 3 are
        // skipped, leaving "a" and "b".
        const std::size_t end = std::min(newValue->find_first_of(" \t\n\r\f", start), newValue->size());
        if (end > start) {
          setClass(std::string_view(*newValue).substr(start, end - start), true);
        }
        start = end + 1;
      }
    }
    return;
  }
  if (name == "style") {
    // Inline declarations ("width: 0; color: red") become style properties.
    style.clear();
    // A null value leaves nothing to parse, so removing the attribute just clears the styles. The
    // text itself is not stored in attrs; the style map is its only record.
    std::string_view rest = newValue != nullptr ? std::string_view(*newValue) : std::string_view();
    while (!rest.empty()) {
      const std::size_t end = std::min(rest.find(';'), rest.size());
      const std::string_view declaration = rest.substr(0, end);
      // Steps over the semicolon too, but never past the end: "width: 0; color: red" first drops 9
      // characters, and the last declaration, which has no semicolon, drops exactly what is left.
      rest.remove_prefix(std::min(end + 1, rest.size()));
      const std::size_t colon = declaration.find(':');
      // Splits at the first colon, so later colons stay in the value. A declaration without a
      // colon, or with a blank side, is dropped; a repeated property keeps its last value.
      if (colon != std::string_view::npos) {
        const std::string property(trim(declaration.substr(0, colon)));
        const std::string propertyValue(trim(declaration.substr(colon + 1)));
        if (!property.empty() && !propertyValue.empty()) {
          style[property] = propertyValue;
        }
      }
    }
    return;
  }
  // Presence decides a flag, not the text: an empty string or even "false" turns it on, and null
  // turns it off. Removing "value" drops the attribute but leaves the current value as it was.
  if (name == "hidden") {
    hidden = newValue != nullptr;
  } else if (name == "disabled") {
    disabled = newValue != nullptr;
  } else if (name == "checked") {
    checked = newValue != nullptr;
  } else if (name == "value" && newValue != nullptr) {
    value = *newValue;
  }
  if (newValue != nullptr) {
    attrs[std::string(name)] = *newValue;
  } else {
    attrs.erase(std::string(name));
  }
}

// Takes ownership of a non-null child. The parent link is a plain pointer, valid because the
// parent owns the child and so outlives it there.
void DomNode::appendChild(std::unique_ptr<DomNode> child) {
  child->parent = this;
  children.push_back(std::move(child));
}

// Destroys the old children at once, with everything below them, so pointers into those subtrees
// must be dropped before the call.
void DomNode::replaceChildren(std::vector<std::unique_ptr<DomNode>> nodes) {
  children.clear();
  for (auto& node : nodes) {
    appendChild(std::move(node));
  }
}

// Replaces all the content, child elements included. Empty text leaves no child at all, rather
// than an empty text node.
void DomNode::setText(std::string_view newText) {
  children.clear();
  if (!newText.empty()) {
    auto node = std::make_unique<DomNode>();
    node->tag = "#text";
    node->text = newText;
    appendChild(std::move(node));
  }
}

std::unique_ptr<DomNode> buildNode(const Json& description) {
  if (!description.is_object() || !description.contains("tag") || !description["tag"].is_string()) {
    refuse("needs a \"tag\" string", description);
  }
  // Unknown keys are refused so that a misspelt one fails instead of being silently ignored.
  for (const auto& [key, value] : description.items()) {
    if (key != "tag" && key != "classes" && key != "attrs" && key != "text" && key != "children") {
      refuse("unknown key \"" + key + "\"", description);
    }
  }
  // A missing "text" and an explicit null both arrive here as null and count as no text.
  const Json text = description.value("text", Json());
  if (!text.is_null() && !text.is_string()) {
    refuse("\"text\" must be a string", description);
  }
  auto node = std::make_unique<DomNode>();
  node->tag = lower(description["tag"].get<std::string>());
  if (node->isText()) {
    // Counting keys rules out extras: with "text" the object must have 2 keys, without it just
    // "tag". A text node with "children" but no "text" has 2 where 1 is expected, and is refused.
    if (description.size() != (description.contains("text") ? 2U : 1U)) {
      refuse("a text node has only \"text\"", description);
    }
    node->text = text.is_string() ? text.get<std::string>() : std::string();
    return node;
  }
  // The tag is already in lower case here, so "DIV" is looked up as "div".
  if (!isAllowedTag(node->tag)) {
    refuse("tag not allowed: " + node->tag, description);
  }
  for (const Json& name : description.value("classes", Json::array())) {
    if (!name.is_string() || name.get<std::string>().empty()) {
      refuse("a class must be a non-empty string", description);
    }
    node->setClass(name.get<std::string>(), true);
  }
  const Json attrs = description.value("attrs", Json::object());
  if (!attrs.is_object()) {
    refuse("\"attrs\" must be an object", description);
  }
  for (const auto& [name, value] : attrs.items()) {
    try {
      const auto set = allowedAttributeValue(name, value);
      // An empty optional means the attribute is to be removed, which setAttribute expects as a
      // null pointer. Otherwise the pointer refers to the local optional, which lives through the
      // call.
      node->setAttribute(name, set ? &*set : nullptr);
    } catch (const std::invalid_argument& e) {
      // Rethrows the rule's message with the whole description attached, so the failing element
      // can be found.
      refuse(e.what(), description);
    }
  }
  // Text first, then the child elements after it, as the runtime builds them.
  if (text.is_string()) {
    // setText clears the children, so running it after the loop below would throw the child
    // elements away.
    node->setText(text.get<std::string>());
  }
  const Json children = description.value("children", Json::array());
  if (!children.is_array()) {
    refuse("\"children\" must be an array", description);
  }
  for (const Json& child : children) {
    // A refusal inside a child passes through unchanged, so its message shows the innermost
    // description at fault.
    node->appendChild(buildNode(child));
  }
  return node;
}

// appendChild sets the parent links inside the copy; the copy's own root has no parent, whatever
// the source's was.
std::unique_ptr<DomNode> cloneNode(const DomNode& node) {
  auto copy = std::make_unique<DomNode>();
  copy->tag = node.tag;
  copy->text = node.text;
  copy->classes = node.classes;
  copy->attrs = node.attrs;
  copy->style = node.style;
  copy->hidden = node.hidden;
  copy->checked = node.checked;
  copy->disabled = node.disabled;
  copy->value = node.value;
  for (const auto& child : node.children) {
    copy->appendChild(cloneNode(*child));
  }
  return copy;
}

Json describeNode(const DomNode& node) {
  if (node.isText()) {
    return Json{{"tag", "#text"}, {"text", node.text}};
  }
  Json out{{"tag", node.tag}};
  if (!node.classes.empty()) {
    out["classes"] = node.classes;
  }
  if (!node.attrs.empty()) {
    out["attrs"] = node.attrs;
  }
  // The short form suits a lone text node only; with mixed content every child is listed, so the
  // order of text and elements survives.
  if (node.children.size() == 1 && node.children.front()->isText()) {
    out["text"] = node.children.front()->text;
  } else if (!node.children.empty()) {
    Json children = Json::array();
    for (const auto& child : node.children) {
      children.push_back(describeNode(*child));
    }
    out["children"] = std::move(children);
  }
  return out;
}

void snapshotNode(const DomNode& node, std::string& out, int depth) {
  out.append(static_cast<std::size_t>(depth) * 2, ' ');
  if (node.isText()) {
    // The JSON form quotes and escapes line breaks, which keeps a node on one line. The replace
    // handler substitutes invalid UTF-8 instead of throwing.
    out += Json(node.text).dump(-1, ' ', false, Json::error_handler_t::replace);
    out += '\n';
    return;
  }
  out += '<' + node.tag;
  // Class order is not part of what the page shows.
  std::vector<std::string> classes = node.classes;
  std::sort(classes.begin(), classes.end());
  for (const auto& c : classes) {
    out += " ." + c;
  }
  for (const auto& [name, value] : node.attrs) {
    out += ' ' + name + '=' + Json(value).dump(-1, ' ', false, Json::error_handler_t::replace);
  }
  for (const auto& [name, value] : node.style) {
    out += " style:";
    out += name;
    out += '=';
    out += value;
  }
  out += node.hidden ? " hidden" : "";
  out += node.checked ? " checked" : "";
  out += node.disabled ? " disabled" : "";
  if (!node.value.empty()) {
    out += " value=" + Json(node.value).dump(-1, ' ', false, Json::error_handler_t::replace);
  }
  out += ">\n";
  for (const auto& child : node.children) {
    snapshotNode(*child, out, depth + 1);
  }
}

}  // namespace gbx::test
