/*
 * Receives the page's JSON messages and calls the handler registered for each. The registering
 * methods fill one table per message type, keyed by element, list, overlay or form, and dispatch
 * reads the type and id and looks in the matching table. Handlers run inside dispatch, one message
 * at a time. Malformed or unregistered messages fall through without an error, so parts can
 * register in any order, but a message that comes before its handler is lost.
 */
#include "ui/controller/context/message_router.hpp"

namespace gbx::ui {
namespace {

// A missing key and a value that is not a string both give "", so callers need no separate check
// for malformed messages.
std::string textOf(const Json& message, const char* key) {
  const auto it = message.find(key);
  return it != message.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The checked flag of a change; nullopt when the message carries none.
std::optional<bool> checkedOf(const Json& message) {
  const auto it = message.find("checked");
  return it != message.end() && it->is_boolean() ? std::optional(it->get<bool>()) : std::nullopt;
}

// Points into the map instead of copying the handler, and inserts nothing for an unknown key,
// which operator[] would do; dispatch can therefore be const.
template <typename Map>
const typename Map::mapped_type* find(const Map& map, const std::string& key) {
  const auto it = map.find(key);
  return it == map.end() ? nullptr : &it->second;
}

constexpr std::string_view kSubmitSuffix = "-submit";

}  // namespace

MessageRouter::MessageRouter(PageView& page) {
  // The page's handler keeps this router's address, so the router must stay where it was built for
  // as long as messages can arrive.
  page.onMessage([this](const Json& message) { dispatch(message); });
}

void MessageRouter::onClick(std::string id, Action handler) {
  // Assignment replaces an earlier handler for the same id. The other keyed tables and the two
  // error handlers work the same way; only focus handlers add up.
  clicks_[std::move(id)] = std::move(handler);
}
void MessageRouter::onChange(std::string id, std::function<void(bool)> handler) {
  changes_[std::move(id)] = std::move(handler);
}
void MessageRouter::onListClick(std::string listId, std::function<void(const ListClick&)> handler) {
  listClicks_[std::move(listId)] = std::move(handler);
}
void MessageRouter::onListChange(std::string listId, std::function<void(const std::string&, bool)> handler) {
  listChanges_[std::move(listId)] = std::move(handler);
}
void MessageRouter::onBackdrop(std::string overlayId, Action handler) {
  backdrops_[std::move(overlayId)] = std::move(handler);
}
void MessageRouter::onSubmit(std::string form, std::function<void(const Json&)> handler) {
  submits_[std::move(form)] = std::move(handler);
}
void MessageRouter::onFocus(Action handler) {
  focus_.push_back(std::move(handler));
}
void MessageRouter::onScriptError(std::function<void(const Json&)> handler) {
  scriptError_ = std::move(handler);
}
void MessageRouter::onRejection(std::function<void(const Json&)> handler) {
  rejection_ = std::move(handler);
}

void MessageRouter::dispatch(const Json& message) const {
  if (!message.is_object()) {
    return;
  }
  const std::string type = textOf(message, "type");
  const std::string id = textOf(message, "id");
  if (type == "click") {
    if (const auto* handler = find(clicks_, id)) {
      (*handler)();
    }
  } else if (type == "change") {
    // Without a boolean "checked" the change is dropped, since guessing a value could flip a
    // setting the user did not touch.
    const auto checked = checkedOf(message);
    if (const auto* handler = find(changes_, id); handler != nullptr && checked) {
      (*handler)(*checked);
    }
  } else if (type == "list-click") {
    if (const auto* handler = find(listClicks_, id)) {
      (*handler)(ListClick{textOf(message, "action"), textOf(message, "path"), textOf(message, "tag")});
    }
  } else if (type == "list-change") {
    const auto checked = checkedOf(message);
    if (const auto* handler = find(listChanges_, id); handler != nullptr && checked) {
      (*handler)(textOf(message, "path"), *checked);
    }
  } else if (type == "backdrop" || type == "escape") {
    if (const auto* handler = find(backdrops_, id)) {
      (*handler)();
    }
  } else if (type == "focus") {
    // Runs in order of registration. A focus handler must not call onFocus, because growing the
    // vector would invalidate this loop.
    for (const auto& handler : focus_) {
      handler();
    }
  } else if (type == "error") {
    if (scriptError_) {
      scriptError_(message);
    }
  } else if (type == "rejection") {
    if (rejection_) {
      rejection_(message);
    }
  } else if (type.size() > kSubmitSuffix.size() && type.ends_with(kSubmitSuffix)) {
    // For "email-submit", 12 characters less the suffix's 7 leaves the key "email". A bare
    // "-submit" fails the length test above and is ignored, as it names no form.
    if (const auto* handler = find(submits_, type.substr(0, type.size() - kSubmitSuffix.size()))) {
      (*handler)(message);
    }
  }
}

}  // namespace gbx::ui
