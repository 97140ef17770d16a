#pragma once
// The session as saved in the credential store under the storage key. Only the
// session's state (SessionState) reads and writes it, under the session's lock.
#include <optional>
#include <string>

#include "core/console.hpp"
#include "core/task.hpp"
#include "platform/credentials/credential_store.hpp"
#include "ui/session/session_record.hpp"

namespace gbx::ui {

class StoredSession {
 public:
  StoredSession(platform::CredentialStore& credentials, std::string storageKey, core::Console& console)
      : credentials_(credentials), storageKey_(std::move(storageKey)), console_(console) {}

  // The saved session; one that cannot be read as a session is removed.
  core::Task<std::optional<SessionRecord>> read();
  // Throws AuthStorageError when the store refuses it.
  core::Task<void> save(const SessionRecord& session);
  core::Task<void> remove();

 private:
  platform::CredentialStore& credentials_;
  std::string storageKey_;
  core::Console& console_;
};

}  // namespace gbx::ui
