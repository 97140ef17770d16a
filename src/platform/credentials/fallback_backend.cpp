/*
 * Routes secret operations to a preferred backend or to a file, and settles on one according to
 * how the preferred one first answers. Each operation tries the preferred backend unless the file
 * was chosen, records a success, and on failure asks whether the file may take over. The mutex
 * guards the choice alone and is not held during backend calls.
 */
#include "platform/credentials/fallback_backend.hpp"

namespace gbx::platform {

FallbackBackend::FallbackBackend(std::unique_ptr<SecretBackend> preferred,
                                 std::unique_ptr<SecretBackend> file,
                                 std::function<void(const std::string&)> note)
    : preferred_(std::move(preferred)), file_(std::move(file)), note_(std::move(note)) {}

FallbackBackend::Choice FallbackBackend::choice() const {
  std::lock_guard lock(mutex_);
  return choice_;
}

// Undecided counts as yes, because trying the preferred backend is what settles the choice.
bool FallbackBackend::tryPreferred() const {
  return choice() != Choice::File;
}

void FallbackBackend::choosePreferred() {
  std::lock_guard lock(mutex_);
  // A success arriving late from another thread must not overturn a choice of File.
  if (choice_ == Choice::Undecided) {
    choice_ = Choice::Preferred;
  }
}

// Only an unreachable backend, met while undecided, hands over to the file; other errors go back
// to the caller. The note is sent after the lock is released, so it may call choice() without
// deadlock.
bool FallbackBackend::fallBack(const SecretBackendError& error) {
  {
    std::lock_guard lock(mutex_);
    if (choice_ != Choice::Undecided || !error.unreachable) {
      return false;
    }
    choice_ = Choice::File;
  }
  if (note_) {
    note_("credentials: no Secret Service answered (" + error.text +
          "); the sign-in session is kept in a private file");
  }
  return true;
}

std::expected<std::optional<std::string>, SecretBackendError> FallbackBackend::lookup(
    const std::string& key) {
  if (tryPreferred()) {
    auto found = preferred_->lookup(key);
    // When the file takes over, found still holds an error, so the block below is skipped and the
    // file lookup at the end answers.
    if (!found && !fallBack(found.error())) {
      return found;
    }
    if (found) {
      choosePreferred();
      if (found->has_value()) {
        return found;
      }
      // Move a secret saved while no Secret Service was there.
      auto left = file_->lookup(key);
      // The file copy is cleared only once the store has succeeded, so a failed move does not lose
      // the secret.
      if (left && left->has_value() && preferred_->store(key, **left)) {
        (void)file_->clear(key);
        return left;
      }
      return found;
    }
  }
  return file_->lookup(key);
}

std::expected<void, SecretBackendError> FallbackBackend::store(const std::string& key,
                                                               const std::string& value) {
  if (tryPreferred()) {
    auto stored = preferred_->store(key, value);
    if (stored) {
      choosePreferred();
      // No older copy of the secret stays behind in the file.
      (void)file_->clear(key);
      return stored;
    }
    if (!fallBack(stored.error())) {
      return stored;
    }
  }
  return file_->store(key, value);
}

std::expected<void, SecretBackendError> FallbackBackend::clear(const std::string& key) {
  if (tryPreferred()) {
    auto cleared = preferred_->clear(key);
    if (cleared) {
      choosePreferred();
      // A copy left in the file would be moved back by the next lookup, undoing the removal.
      return file_->clear(key);
    }
    if (!fallBack(cleared.error())) {
      return cleared;
    }
  }
  return file_->clear(key);
}

}  // namespace gbx::platform
