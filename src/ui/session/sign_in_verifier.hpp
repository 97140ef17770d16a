#pragma once
// The PKCE verifier of a browser sign-in under way, kept in the credential
// store until the sign-in succeeds, a new one starts, the user signs out, or it
// is ten minutes old. It has a lock of its own, so that starting a sign-in never
// waits behind a refresh of the session.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/async_mutex.hpp"
#include "core/console.hpp"
#include "core/event_loop.hpp"
#include "core/task.hpp"
#include "platform/credentials/credential_store.hpp"
#include "ui/session/code_verifier_record.hpp"

namespace gbx::ui {

class SignInVerifier {
 public:
  // How long a browser sign-in may take before its verifier is thrown away.
  static constexpr std::chrono::milliseconds kLifetime{600'000};

  SignInVerifier(core::EventLoop& loop, platform::CredentialStore& credentials, const std::string& storageKey,
                 core::Console& console);
  ~SignInVerifier();
  SignInVerifier(const SignInVerifier&) = delete;
  SignInVerifier& operator=(const SignInVerifier&) = delete;

  // Keeps verifier for a new sign-in, in place of any earlier one's. Throws
  // AuthStorageError when the store refuses it.
  core::Task<void> replace(std::string verifier);
  // The verifier of the sign-in under way. Loading drops one that has expired
  // or cannot be read and dates one an older build stored.
  core::Task<std::optional<CodeVerifierRecord>> current();
  // At start-up: a verifier left by an earlier run goes once it has expired.
  core::Task<void> resume();
  // Removes the stored verifier; with onlyIf, only while it is still that one.
  core::Task<void> forget(std::optional<std::string> onlyIf = std::nullopt);

 private:
  // These run with lock_ held.
  core::Task<std::optional<CodeVerifierRecord>> load();
  core::Task<void> remove(std::optional<std::string> onlyIf);
  [[nodiscard]] bool expired(std::int64_t createdAt) const;
  void scheduleExpiry(const CodeVerifierRecord& record);
  void cancelExpiry();

  core::EventLoop& loop_;
  platform::CredentialStore& credentials_;
  std::string key_;
  core::Console& console_;
  core::AsyncMutex lock_;
  core::TimerId timer_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace gbx::ui
