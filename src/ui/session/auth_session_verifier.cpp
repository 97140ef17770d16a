// The PKCE verifier of a browser sign-in under way: kept until the sign-in
// succeeds, a new one starts, the user signs out, or it is ten minutes old.
#include <algorithm>

#include "core/spawn.hpp"
#include "ui/session/auth_session_service.hpp"

namespace gbx::ui {

bool AuthSessionService::verifierExpired(std::int64_t createdAt) const {
  const std::int64_t now = loop_.now();
  // Dated far ahead means the clock was set back; it cannot be trusted either.
  return now - createdAt >= kVerifierLifetime.count() || createdAt - now > kVerifierLifetime.count();
}

core::Task<std::optional<CodeVerifierRecord>> AuthSessionService::loadVerifier() {
  const std::string key = codeVerifierKey(storageKey_);
  auto text = co_await credentials_.get(key);
  if (!text) {
    console_.line("the browser sign-in could not be read", OrderedJson{{"error", text.error()}});
    co_return std::nullopt;
  }
  if (!text->has_value()) {
    co_return std::nullopt;
  }
  auto record = codeVerifierFrom(**text);
  if (!record || (record->createdAt && verifierExpired(*record->createdAt))) {
    co_await forgetVerifier();
    co_return std::nullopt;
  }
  if (!record->createdAt) {
    // An older build kept the bare verifier without a time: its life counts from
    // now, so a sign-in begun just before an update still completes.
    record->createdAt = loop_.now();
    if (auto saved = co_await credentials_.set(key, codeVerifierText(record->verifier, *record->createdAt));
        !saved) {
      console_.line("the browser sign-in could not be dated", OrderedJson{{"error", saved.error()}});
    }
  }
  co_return record;
}

core::Task<void> AuthSessionService::forgetVerifier(std::optional<std::string> onlyIf) {
  const std::string key = codeVerifierKey(storageKey_);
  if (onlyIf) {
    auto text = co_await credentials_.get(key);
    if (!text || !text->has_value()) {
      co_return;
    }
    const auto record = codeVerifierFrom(**text);
    if (record && record->verifier != *onlyIf) {
      co_return;  // a newer sign-in has begun since; its verifier stays
    }
  }
  cancelVerifierExpiry();
  if (auto removed = co_await credentials_.remove(key); !removed) {
    console_.line("the browser sign-in could not be removed", OrderedJson{{"error", removed.error()}});
  }
}

void AuthSessionService::scheduleVerifierExpiry(const CodeVerifierRecord& record) {
  cancelVerifierExpiry();
  const auto left = std::chrono::milliseconds(record.createdAt.value_or(loop_.now()) +
                                              kVerifierLifetime.count() - loop_.now());
  verifierTimer_ = loop_.startTimer(std::max(left, std::chrono::milliseconds(0)), [this, alive = alive_] {
    if (!*alive) {
      return;
    }
    verifierTimer_ = 0;
    core::spawn([](AuthSessionService& self) -> core::Task<void> {
      auto guard = co_await self.verifierLock_.lock();
      // Loading removes it when it has expired; one replaced meanwhile has a timer of its own.
      if (const auto verifier = co_await self.loadVerifier(); verifier && self.verifierTimer_ == 0) {
        self.scheduleVerifierExpiry(*verifier);
      }
    }(*this));
  });
}

void AuthSessionService::cancelVerifierExpiry() {
  if (verifierTimer_ != 0) {
    loop_.cancelTimer(verifierTimer_);
    verifierTimer_ = 0;
  }
}

}  // namespace gbx::ui
