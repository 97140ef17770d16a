#pragma once
// An in-memory page for tests of the controller: applies the same patches as the
// page's view runtime to a tree of elements seeded from the page's markup, and
// answers queries by element id. A patch the runtime would not carry out (an
// unknown id or op, a malformed field, a refused element) throws, so a render
// that names a wrong element fails its test.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/json.hpp"
#include "support/controller/dom_node.hpp"
#include "ui/controller/view/page_view.hpp"

namespace gbx::test {

class DomModel final : public ui::PageView {
 public:
  // The program's own page, as compiled in.
  [[nodiscard]] static DomModel forPage();
  // Any markup; throws std::invalid_argument for markup it cannot read or with a
  // repeated id.
  [[nodiscard]] static DomModel fromHtml(std::string_view html);

  void apply(const Json& patches) override;
  void onMessage(ui::PageMessageHandler handler) override;

  // Delivers a message from the page to every registered handler, in order.
  // Throws std::logic_error when nobody listens: the message would be lost.
  void send(const Json& message);
  // The user flips a check box: its flag changes, then the page's change message.
  void userSetChecked(std::string_view id, bool checked);

  [[nodiscard]] bool has(std::string_view id) const { return byId_.contains(std::string(id)); }
  [[nodiscard]] std::string text(std::string_view id) const;
  [[nodiscard]] bool hidden(std::string_view id) const;
  // Neither the element nor any element around it is hidden.
  [[nodiscard]] bool visible(std::string_view id) const;
  [[nodiscard]] bool hasClass(std::string_view id, std::string_view name) const;
  [[nodiscard]] std::vector<std::string> classes(std::string_view id) const;
  [[nodiscard]] bool checked(std::string_view id) const;
  [[nodiscard]] bool disabled(std::string_view id) const;
  [[nodiscard]] std::string value(std::string_view id) const;
  [[nodiscard]] std::optional<std::string> attr(std::string_view id, std::string_view name) const;
  [[nodiscard]] std::optional<std::string> style(std::string_view id, std::string_view property) const;
  // The element's children as element descriptions (text nodes as "#text").
  [[nodiscard]] Json children(std::string_view id) const;
  // The id of the element that last received the focus, if any.
  [[nodiscard]] const std::optional<std::string>& focused() const { return focused_; }
  // The id of the text field whose text was last selected whole, if any.
  [[nodiscard]] const std::optional<std::string>& selected() const { return selected_; }

  // Everything the page shows, one line per node, for comparing two models.
  [[nodiscard]] std::string snapshot() const;
  // Every patch list applied so far, in order.
  [[nodiscard]] const std::vector<Json>& applied() const { return applied_; }

 private:
  explicit DomModel(std::unique_ptr<DomNode> document);

  [[nodiscard]] const DomNode& element(std::string_view id) const;
  [[nodiscard]] DomNode& element(std::string_view id);
  void applyOne(const Json& patch);
  void reindex();
  // Forgets the ids of the node's descendants, which are about to go.
  void unindexChildren(const DomNode& node);

  std::unique_ptr<DomNode> document_;
  std::unordered_map<std::string, DomNode*> byId_;
  std::vector<ui::PageMessageHandler> handlers_;
  std::optional<std::string> focused_;
  std::optional<std::string> selected_;
  std::vector<Json> applied_;
};

}  // namespace gbx::test
