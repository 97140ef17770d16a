// The view runtime's rules, as DomModel carries them out on the C++ side: any
// JSON as a patch list for the program's own page. A patch list is applied or
// refused with an exception; either way every element still known by its id is
// whole (no parent or child removed from under it), and the page holds no
// element, attribute or address off the runtime's lists.
#include <string>
#include <utility>
#include <vector>

#include "harness/fuzz_input.hpp"
#include "harness/page_ids.hpp"
#include "support/controller/dom_model.hpp"
#include "support/controller/runtime_rules.hpp"

namespace {

using namespace gbx;

// Every attribute of a described subtree is one the runtime may set, with a value it may hold.
void checkDescribed(const Json& description) {
  if (description.value("tag", "") == "#text") {
    return;
  }
  fuzz::check(test::isAllowedTag(description.value("tag", "")), "an element off the tag list was built");
  const Json attrs = description.value("attrs", Json::object());  // items() must not outlive it
  for (const auto& [name, value] : attrs.items()) {
    try {
      (void)test::allowedAttributeValue(name, value);
    } catch (const std::invalid_argument&) {
      fuzz::fail("an attribute off the list, or an address src may not hold, was set: " + name);
    }
  }
  for (const Json& child : description.value("children", Json::array())) {
    checkDescribed(child);
  }
}

// The id a children patch names, or "" for any other patch.
std::string childrenTarget(const Json& patch) {
  if (patch.is_object() && patch.value("op", Json()) == "children" && patch.contains("id") &&
      patch["id"].is_string()) {
    return patch["id"].get<std::string>();
  }
  return "";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Json patches = Json::parse(fuzz::asText(data, size), nullptr, /*allow_exceptions=*/false);
  if (patches.is_discarded()) {
    return 0;  // the controller's patches are JSON values; text that is none never reaches the page
  }
  test::DomModel dom = test::DomModel::forPage();
  // One patch at a time, as the runtime goes through a list: the first refused one
  // ends it, and what came before stays applied. Only the elements whose children
  // a patch really replaced hold what patches built; a refused children patch
  // leaves the page's own markup in place.
  std::vector<std::string> builtUnder;
  try {
    if (!patches.is_array()) {
      dom.apply(patches);
    }
    for (const Json& patch : patches) {
      dom.apply(Json::array({patch}));
      if (std::string id = childrenTarget(patch); !id.empty()) {
        builtUnder.push_back(std::move(id));
      }
    }
  } catch (const std::logic_error&) {
    // Refused, as the runtime refuses it.
  }
  for (const std::string& id : fuzz::pageIds()) {
    if (!dom.has(id)) {
      continue;  // a text or children patch on an element around it removed it
    }
    (void)dom.visible(id);  // walks up the parents: a dangling one shows here
    (void)dom.text(id);
  }
  // The page's own markup may hold any tag; what children patches built must keep
  // to the lists (an element's description changes with its class too, so only
  // the elements those patches named are looked at).
  for (const std::string& id : builtUnder) {
    if (dom.has(id)) {
      for (const Json& child : dom.children(id)) {
        checkDescribed(child);
      }
    }
  }
  (void)dom.snapshot();
  return 0;
}
