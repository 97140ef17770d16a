#pragma once
// One node of DomModel's in-memory page: an element, or a text node (tag "#text").
// The hidden, checked and disabled flags and an input's value are properties, as
// in a browser; setting one of those attributes also sets the property (a check
// box's "dirty" state, which a browser keeps, is not modelled).
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"

namespace gbx::test {

struct DomNode {
  std::string tag;   // lower case; "#text" for a text node
  std::string text;  // text nodes only
  std::vector<std::string> classes;
  std::map<std::string, std::string> attrs;  // every attribute but class
  std::map<std::string, std::string> style;
  bool hidden = false;
  bool checked = false;
  bool disabled = false;
  std::string value;
  std::vector<std::unique_ptr<DomNode>> children;
  DomNode* parent = nullptr;

  [[nodiscard]] bool isText() const { return tag == "#text"; }
  [[nodiscard]] bool hasClass(std::string_view name) const;
  // The text of the node and all its descendants, as a browser's textContent.
  [[nodiscard]] std::string textContent() const;

  void setClass(std::string_view name, bool on);
  // Sets an attribute as setAttribute does (nullptr: removeAttribute),
  // including "class" and the flags an attribute stands for.
  void setAttribute(std::string_view name, const std::string* newValue);
  void appendChild(std::unique_ptr<DomNode> child);
  void replaceChildren(std::vector<std::unique_ptr<DomNode>> nodes);
  void setText(std::string_view text);
};

// Builds a node from an element description {"tag","classes","attrs","text","children"}
// (a text node is {"tag":"#text","text":S}). Throws std::invalid_argument for a
// description the page's runtime would not build.
[[nodiscard]] std::unique_ptr<DomNode> buildNode(const Json& description);

// A deep copy, parent links included.
[[nodiscard]] std::unique_ptr<DomNode> cloneNode(const DomNode& node);

// Describes a node in the same form; an element whose only child is a text node
// has it as "text". Empty classes and attributes are left out.
[[nodiscard]] Json describeNode(const DomNode& node);

// Appends everything the page shows of a node and its descendants, flags and
// styles included, one line per node, for comparing whole pages.
void snapshotNode(const DomNode& node, std::string& out, int depth = 0);

}  // namespace gbx::test
