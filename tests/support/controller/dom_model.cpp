/*
 * Models the page as a tree of nodes in memory, so that tests can apply the controller's JSON
 * patches and act as the user without a browser. document_ owns the nodes, and byId_ maps ids to
 * plain pointers into that tree, so whatever removes nodes must first take their ids out of the
 * index. Patches go through apply to applyOne, which checks each one strictly and throws on a
 * mistake. In the other direction, userSetChecked changes a node and send passes the message to
 * the registered handlers.
 */
#include "support/controller/dom_model.hpp"

#include <stdexcept>

#include "support/controller/html_tree.hpp"
#include "support/controller/runtime_rules.hpp"
#include "ui/page/page_assets.hpp"

namespace gbx::test {
namespace {

// Quotes the whole patch, so a failing test shows which one was wrong. Being noreturn, it lets
// callers use the checked value right after the call.
[[noreturn]] void badPatch(const Json& patch, const std::string& why) {
  throw std::logic_error("patch " + patch.dump() + ": " + why);
}

// The result refers into the patch and is valid only as long as the patch is. The type must match
// exactly; nothing is converted.
const Json& field(const Json& patch, const char* name, Json::value_t type) {
  const auto it = patch.find(name);
  if (it == patch.end()) {
    badPatch(patch, std::string("missing \"") + name + "\"");
  }
  if (it->type() != type) {
    badPatch(patch, std::string("\"") + name + "\" has the wrong type");
  }
  return *it;
}

std::string stringField(const Json& patch, const char* name) {
  return field(patch, name, Json::value_t::string).get<std::string>();
}

bool boolField(const Json& patch, const char* name) {
  return field(patch, name, Json::value_t::boolean).get<bool>();
}

// A string, or null for "remove".
std::optional<std::string> optionalStringField(const Json& patch, const char* name) {
  const auto it = patch.find(name);
  if (it == patch.end()) {
    badPatch(patch, std::string("missing \"") + name + "\"");
  }
  // An explicit null means removal, while a missing field was already refused above, so a
  // forgotten value cannot pass for a removal.
  if (it->is_null()) {
    return std::nullopt;
  }
  if (!it->is_string()) {
    badPatch(patch, std::string("\"") + name + "\" must be a string or null");
  }
  return it->get<std::string>();
}

bool isFormControl(const DomNode& node) {
  return node.tag == "input" || node.tag == "button" || node.tag == "select" || node.tag == "textarea" ||
         node.tag == "fieldset";
}

// Visits the node, then its children. emplace does not overwrite, so a repeated id is noticed and
// thrown instead of silently hiding one of the two elements.
void indexTree(DomNode& node, std::unordered_map<std::string, DomNode*>& byId) {
  if (const auto it = node.attrs.find("id"); it != node.attrs.end()) {
    if (!byId.emplace(it->second, &node).second) {
      throw std::invalid_argument("the page has two elements with id \"" + it->second + "\"");
    }
  }
  for (const auto& child : node.children) {
    indexTree(*child, byId);
  }
}

}  // namespace

// The tree must not be null, since building the index dereferences it.
DomModel::DomModel(std::unique_ptr<DomNode> document) : document_(std::move(document)) {
  reindex();
}

DomModel DomModel::fromHtml(std::string_view html) {
  return DomModel(parseHtml(html));
}

DomModel DomModel::forPage() {
  // Read once; every model gets its own copy.
  static const std::unique_ptr<const DomNode> page = [] {
    for (const auto& file : ui::page::embeddedFiles()) {
      if (file.name == "index.html") {
        return parseHtml(
            std::string_view(reinterpret_cast<const char*>(file.bytes.data()), file.bytes.size()));
      }
    }
    // When the initialiser of a static throws, the variable stays uninitialised and the next call
    // tries again.
    throw std::logic_error("the program has no index.html compiled in");
  }();
  return DomModel(cloneNode(*page));
}

void DomModel::reindex() {
  // Without the clear, the ids from the previous run would be taken for duplicates.
  byId_.clear();
  indexTree(*document_, byId_);
}

// Leaves out the node itself, because it stays in the tree. It has to run while the children still
// exist; afterwards byId_ would hold pointers to freed nodes.
void DomModel::unindexChildren(const DomNode& node) {
  for (const auto& child : node.children) {
    if (const auto it = child->attrs.find("id"); it != child->attrs.end()) {
      byId_.erase(it->second);
    }
    unindexChildren(*child);
  }
}

const DomNode& DomModel::element(std::string_view id) const {
  const auto it = byId_.find(std::string(id));
  if (it == byId_.end()) {
    throw std::logic_error("the page has no element with id \"" + std::string(id) + "\"");
  }
  return *it->second;
}

DomNode& DomModel::element(std::string_view id) {
  // The const overload does the lookup and throws for an unknown id. Casting const away is valid
  // because this overload is called on a model that is not const.
  return const_cast<DomNode&>(static_cast<const DomModel&>(*this).element(id));
}

void DomModel::apply(const Json& patches) {
  if (!patches.is_array()) {
    throw std::logic_error("patches must be a JSON array: " + patches.dump());
  }
  // Recorded before anything is applied, so a batch that fails is in the record too. There is no
  // rollback: if the third patch throws, the first two stay applied.
  applied_.push_back(patches);
  for (const Json& patch : patches) {
    applyOne(patch);
  }
}

void DomModel::applyOne(const Json& patch) {
  if (!patch.is_object()) {
    badPatch(patch, "not an object");
  }
  const std::string op = stringField(patch, "op");
  const std::string id = stringField(patch, "id");
  // element() would throw as well, but without quoting the patch.
  if (!has(id)) {
    badPatch(patch, "the page has no element with id \"" + id + "\"");
  }
  DomNode& node = element(id);
  if (op == "text") {
    // Read before the index is touched, so a patch without a valid text changes nothing.
    const std::string text = stringField(patch, "text");
    unindexChildren(node);
    node.setText(text);
  } else if (op == "hidden") {
    node.hidden = boolField(patch, "hidden");
  } else if (op == "class") {
    const std::string name = stringField(patch, "name");
    // A browser's classList refuses such names too: "big red" would have to be two patches.
    if (name.empty() || name.find_first_of(" \t\n") != std::string::npos) {
      badPatch(patch, "a class name is one word");
    }
    node.setClass(name, boolField(patch, "on"));
  } else if (op == "checked") {
    if (node.tag != "input") {
      badPatch(patch, "only an input can be checked");
    }
    node.checked = boolField(patch, "checked");
  } else if (op == "disabled") {
    if (!isFormControl(node)) {
      badPatch(patch, "only a form control can be disabled");
    }
    node.disabled = boolField(patch, "disabled");
  } else if (op == "value") {
    // Narrower than isFormControl: a fieldset can be disabled but has no value.
    if (node.tag != "input" && node.tag != "textarea" && node.tag != "select" && node.tag != "button") {
      badPatch(patch, "only a form field has a value");
    }
    node.value = stringField(patch, "value");
  } else if (op == "attr") {
    const std::string name = stringField(patch, "name");
    const auto it = patch.find("value");
    std::optional<std::string> value;
    try {
      // A missing value is passed on as null here, so allowedAttributeValue decides whether that
      // is acceptable. Its exception is turned into the same error type as every other bad patch.
      value = allowedAttributeValue(name, it == patch.end() ? Json() : *it);
    } catch (const std::invalid_argument& e) {
      badPatch(patch, e.what());
    }
    node.setAttribute(name, value ? &*value : nullptr);
  } else if (op == "style") {
    const std::string name = stringField(patch, "name");
    if (!isAllowedStyle(name)) {
      badPatch(patch, "style property not allowed: " + name);
    }
    const auto value = optionalStringField(patch, "value");
    // Null and the empty string both remove the property, so style() then returns nullopt and not
    // an empty text.
    if (value && !value->empty()) {
      node.style[name] = *value;
    } else {
      node.style.erase(name);
    }
  } else if (op == "children") {
    // All new nodes are built before the old ones are touched, so a bad description leaves the
    // children and the index as they were.
    std::vector<std::unique_ptr<DomNode>> built;
    for (const Json& description : field(patch, "children", Json::value_t::array)) {
      built.push_back(buildNode(description));
    }
    unindexChildren(node);
    node.replaceChildren(std::move(built));
    // Descriptions cannot give an id, so the new children add none.
  } else if (op == "focus") {
    focused_ = id;
  } else if (op == "select") {
    if (node.tag != "input") {
      badPatch(patch, "element has no select");
    }
    // Selecting also moves the focus, whereas a "focus" patch leaves selected_ alone.
    focused_ = id;
    selected_ = id;
  } else {
    badPatch(patch, "unknown op");
  }
}

void DomModel::onMessage(ui::PageMessageHandler handler) {
  handlers_.push_back(std::move(handler));
}

void DomModel::send(const Json& message) {
  // A message that nobody listens for is an error, so a test cannot pass while the user's action
  // is lost.
  if (handlers_.empty()) {
    throw std::logic_error("no handler for the page message " + message.dump());
  }
  // A copy: a handler may register another one while being called.
  const auto handlers = handlers_;
  for (const auto& handler : handlers) {
    handler(message);
  }
}

void DomModel::userSetChecked(std::string_view id, bool checked) {
  DomNode& node = element(id);
  if (node.tag != "input") {
    throw std::logic_error("\"" + std::string(id) + "\" is not a check box");
  }
  // The node changes before the message goes out, as in a browser, so a handler that reads the
  // model already sees the new state.
  node.checked = checked;
  send(Json{{"type", "change"}, {"id", id}, {"checked", checked}});
}

std::string DomModel::text(std::string_view id) const {
  return element(id).textContent();
}
bool DomModel::hidden(std::string_view id) const {
  return element(id).hidden;
}
bool DomModel::hasClass(std::string_view id, std::string_view name) const {
  return element(id).hasClass(name);
}
std::vector<std::string> DomModel::classes(std::string_view id) const {
  return element(id).classes;
}
bool DomModel::checked(std::string_view id) const {
  return element(id).checked;
}
bool DomModel::disabled(std::string_view id) const {
  return element(id).disabled;
}
std::string DomModel::value(std::string_view id) const {
  return element(id).value;
}

// An element is visible only if neither it nor an ancestor is hidden: a button that is not hidden
// itself, inside a hidden section, gives false.
bool DomModel::visible(std::string_view id) const {
  for (const DomNode* node = &element(id); node != nullptr; node = node->parent) {
    if (node->hidden) {
      return false;
    }
  }
  return true;
}

std::optional<std::string> DomModel::attr(std::string_view id, std::string_view name) const {
  const DomNode& node = element(id);
  // Classes are kept in their own list, so the attribute is joined from it: "a" and "b" give "a
  // b". An element without classes gives an empty string, not nullopt.
  if (name == "class") {
    std::string joined;
    for (const auto& c : node.classes) {
      joined += (joined.empty() ? "" : " ") + c;
    }
    return joined;
  }
  const auto it = node.attrs.find(std::string(name));
  return it == node.attrs.end() ? std::nullopt : std::optional(it->second);
}

std::optional<std::string> DomModel::style(std::string_view id, std::string_view property) const {
  const DomNode& node = element(id);
  const auto it = node.style.find(std::string(property));
  return it == node.style.end() ? std::nullopt : std::optional(it->second);
}

Json DomModel::children(std::string_view id) const {
  Json out = Json::array();
  for (const auto& child : element(id).children) {
    out.push_back(describeNode(*child));
  }
  return out;
}

std::string DomModel::snapshot() const {
  std::string out;
  snapshotNode(*document_, out);
  return out;
}

}  // namespace gbx::test
