#pragma once
// Collects the DOM patches of one render and leaves out those that would set an
// element to what the last render already gave it. The page is changed only
// through these patches, so the elements end as a full render would leave them.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/json.hpp"

namespace gbx::ui {

class PatchWriter {
 public:
  // Text content and element children both replace what the element holds.
  void text(std::string_view id, std::string_view text);
  void children(std::string_view id, Json elements);
  // The element's children, built only when inputs differ from those of the last
  // build (or after forget()); what is built then goes out when it differs from
  // what the element holds. For lists whose build is costly or whose rebuild
  // disturbs the user.
  void childrenFrom(std::string_view id, const Json& inputs, const std::function<Json()>& build);
  void hidden(std::string_view id, bool hidden);
  void classOn(std::string_view id, std::string_view name, bool on);
  void disabled(std::string_view id, bool disabled);
  void attr(std::string_view id, std::string_view name, std::optional<std::string> value);
  void style(std::string_view id, std::string_view property, std::string_view value);
  // Always sent: the user flips check boxes on the page without a render, so the
  // last rendered value says nothing about what the page shows.
  void checked(std::string_view id, bool checked);

  // The patches written since the last take(), as one array for PageView::apply.
  [[nodiscard]] Json take();

  // Forgets what was rendered: the next render writes every patch again.
  void forget();

 private:
  // Records value under key; false when the last render gave the same value.
  bool changed(std::string key, const Json& value);

  std::unordered_map<std::string, Json> last_;
  Json pending_ = Json::array();
};

}  // namespace gbx::ui
