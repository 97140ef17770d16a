/*
 * Moves the session between its record and the credential store's text, taking no lock itself.
 * Read and remove failures are logged and not thrown, so nullopt from read can mean absent,
 * unreadable or malformed; only a failed save throws.
 */
#include "ui/session/stored_session.hpp"

#include "core/named_error.hpp"

namespace gbx::ui {

core::Task<std::optional<SessionRecord>> StoredSession::read() {
  auto text = co_await credentials_.get(storageKey_);
  if (!text) {
    console_.line("the saved sign-in session could not be read", OrderedJson{{"error", text.error()}});
    co_return std::nullopt;
  }
  if (!text->has_value()) {
    co_return std::nullopt;
  }
  auto session = storedSessionFrom(**text);
  // Only text that was read but is no session is deleted; after a failed read the entry stays for
  // another try.
  if (!session) {
    co_await remove();
  }
  co_return session;
}

core::Task<void> StoredSession::save(const SessionRecord& session) {
  auto saved = co_await credentials_.set(storageKey_, session.json().dump());
  if (!saved) {
    throw core::NamedError("AuthStorageError", "the sign-in session could not be saved: " + saved.error());
  }
}

core::Task<void> StoredSession::remove() {
  if (auto removed = co_await credentials_.remove(storageKey_); !removed) {
    console_.line("the saved sign-in session could not be removed", OrderedJson{{"error", removed.error()}});
  }
}

}  // namespace gbx::ui
