/*
 * Turns the setter calls of the render rows into a queue of patches. Most setters build a key from
 * the kind of patch and the element, let changed() compare the value with the one in last_, and
 * append to pending_ only when it differs. take() hands over the queue. last_ is updated when a
 * patch is queued, not when the page has applied it, so the caller must apply what it takes or
 * call forget().
 */
#include "ui/controller/view/patch_writer.hpp"

#include <utility>

namespace gbx::ui {
namespace {

// The newlines keep the parts apart: without them id "a" with name "bc" and id "ab" with name "c"
// would share one key. The 2 in the reserve is for them.
std::string key(std::string_view kind, std::string_view id, std::string_view name = {}) {
  std::string k;
  k.reserve(kind.size() + id.size() + name.size() + 2);
  k.append(kind).push_back('\n');
  k.append(id).push_back('\n');
  k.append(name);
  return k;
}

}  // namespace

bool PatchWriter::changed(std::string k, const Json& value) {
  // One lookup serves both cases: a new key is stored and counts as changed, while a known key
  // leaves its old value in place for the comparison below.
  auto [it, inserted] = last_.try_emplace(std::move(k), value);
  if (inserted) {
    return true;
  }
  if (it->second == value) {
    return false;
  }
  it->second = value;
  return true;
}

void PatchWriter::text(std::string_view id, std::string_view text) {
  // Shares the "content" key with children(), since each overwrites the other. The wrapping object
  // keeps the two apart, so text "x" after a child list always counts as a change.
  if (changed(key("content", id), Json{{"text", text}})) {
    pending_.push_back({{"op", "text"}, {"id", id}, {"text", text}});
  }
}

void PatchWriter::children(std::string_view id, Json elements) {
  if (changed(key("content", id), Json{{"children", elements}})) {
    pending_.push_back({{"op", "children"}, {"id", id}, {"children", std::move(elements)}});
  }
}

void PatchWriter::childrenFrom(std::string_view id, const Json& inputs, const std::function<Json()>& build) {
  std::string k = key("inputs", id);
  // Equal inputs skip build() altogether. Different inputs may still build the same elements, in
  // which case children() sends nothing.
  if (const auto it = last_.find(k); it != last_.end() && it->second == inputs) {
    return;
  }
  Json elements = build();
  // Noted once built, so that a build that throws is tried again next time.
  last_.insert_or_assign(std::move(k), inputs);
  children(id, std::move(elements));
}

void PatchWriter::hidden(std::string_view id, bool hidden) {
  if (changed(key("hidden", id), hidden)) {
    pending_.push_back({{"op", "hidden"}, {"id", id}, {"hidden", hidden}});
  }
}

void PatchWriter::classOn(std::string_view id, std::string_view name, bool on) {
  if (changed(key("class", id, name), on)) {
    pending_.push_back({{"op", "class"}, {"id", id}, {"name", name}, {"on", on}});
  }
}

void PatchWriter::disabled(std::string_view id, bool disabled) {
  if (changed(key("disabled", id), disabled)) {
    pending_.push_back({{"op", "disabled"}, {"id", id}, {"disabled", disabled}});
  }
}

void PatchWriter::attr(std::string_view id, std::string_view name, std::optional<std::string> value) {
  // Null is recorded like any other value, so the removal of an attribute goes out once and is not
  // repeated while the value stays empty.
  const Json v = value ? Json(*value) : Json(nullptr);
  if (changed(key("attr", id, name), v)) {
    pending_.push_back({{"op", "attr"}, {"id", id}, {"name", name}, {"value", v}});
  }
}

void PatchWriter::style(std::string_view id, std::string_view property, std::string_view value) {
  if (changed(key("style", id, property), value)) {
    pending_.push_back({{"op", "style"}, {"id", id}, {"name", property}, {"value", value}});
  }
}

void PatchWriter::checked(std::string_view id, bool checked) {
  pending_.push_back({{"op", "checked"}, {"id", id}, {"checked", checked}});
}

Json PatchWriter::take() {
  // Leaves an empty array behind, so the next render starts a fresh queue that is still a JSON
  // array.
  return std::exchange(pending_, Json::array());
}

void PatchWriter::forget() {
  // Only the memory of past values goes; patches already queued in pending_ stay and go out with
  // the next take().
  last_.clear();
}

}  // namespace gbx::ui
