/*
 * Keeps one verifier in the credential store and sees that it goes after its lifetime, by a check
 * on each load and by a timer. Public methods take lock_ and then call the private helpers, which
 * expect it to be held; a helper that called a public method would wait for a lock its own caller
 * holds. The stored creation time is what decides expiry, so the rule survives a restart, while
 * timer_ is zero whenever no timer is pending.
 */
#include "ui/session/sign_in_verifier.hpp"

#include <algorithm>

#include "core/named_error.hpp"
#include "core/spawn.hpp"
#include "ui/session/auth_settings.hpp"

namespace gbx::ui {

SignInVerifier::SignInVerifier(core::EventLoop& loop, platform::CredentialStore& credentials,
                               const std::string& storageKey, core::Console& console)
    : loop_(loop),
      credentials_(credentials),
      key_(codeVerifierKey(storageKey)),
      console_(console),
      lock_(loop) {}

// The timer callback owns a share of alive_, so it can read the flag after this object is gone and
// return before touching any member.
SignInVerifier::~SignInVerifier() {
  *alive_ = false;
  cancelExpiry();
}

core::Task<void> SignInVerifier::replace(std::string verifier) {
  auto guard = co_await lock_.lock();
  const CodeVerifierRecord record{std::move(verifier), loop_.now()};
  auto saved = co_await credentials_.set(key_, codeVerifierText(record.verifier, *record.createdAt));
  // A refused write throws before scheduleExpiry, so the timer of an earlier verifier keeps
  // running.
  if (!saved) {
    throw core::NamedError("AuthStorageError", "the sign-in could not be prepared: " + saved.error());
  }
  scheduleExpiry(record);
}

core::Task<std::optional<CodeVerifierRecord>> SignInVerifier::current() {
  auto guard = co_await lock_.lock();
  co_return co_await load();
}

core::Task<void> SignInVerifier::resume() {
  auto guard = co_await lock_.lock();
  if (const auto verifier = co_await load()) {
    scheduleExpiry(*verifier);
  }
}

core::Task<void> SignInVerifier::forget(std::optional<std::string> onlyIf) {
  auto guard = co_await lock_.lock();
  co_await remove(std::move(onlyIf));
}

bool SignInVerifier::expired(std::int64_t createdAt) const {
  const std::int64_t now = loop_.now();
  // Dated far ahead means the clock was set back; it cannot be trusted either.
  return now - createdAt >= kLifetime.count() || createdAt - now > kLifetime.count();
}

core::Task<std::optional<CodeVerifierRecord>> SignInVerifier::load() {
  auto text = co_await credentials_.get(key_);
  if (!text) {
    console_.line("the browser sign-in could not be read", OrderedJson{{"error", text.error()}});
    co_return std::nullopt;
  }
  if (!text->has_value()) {
    co_return std::nullopt;
  }
  auto record = codeVerifierFrom(**text);
  if (!record || (record->createdAt && expired(*record->createdAt))) {
    // Calls remove and not forget, because lock_ is already held here.
    co_await remove(std::nullopt);
    co_return std::nullopt;
  }
  if (!record->createdAt) {
    // An older build kept the bare verifier without a time: its life counts from
    // now, so a sign-in begun just before an update still completes.
    record->createdAt = loop_.now();
    // If this write fails, the dated record is still returned, but the store keeps the undated
    // text and the next load starts its life afresh.
    if (auto saved = co_await credentials_.set(key_, codeVerifierText(record->verifier, *record->createdAt));
        !saved) {
      console_.line("the browser sign-in could not be dated", OrderedJson{{"error", saved.error()}});
    }
  }
  co_return record;
}

core::Task<void> SignInVerifier::remove(std::optional<std::string> onlyIf) {
  if (onlyIf) {
    auto text = co_await credentials_.get(key_);
    // When the store cannot be read, nothing is removed, since there is no telling whose verifier
    // it holds. Text that does not parse falls through and is removed.
    if (!text || !text->has_value()) {
      co_return;
    }
    const auto record = codeVerifierFrom(**text);
    if (record && record->verifier != *onlyIf) {
      co_return;  // a newer sign-in has begun since; its verifier stays
    }
  }
  cancelExpiry();
  if (auto removed = co_await credentials_.remove(key_); !removed) {
    console_.line("the browser sign-in could not be removed", OrderedJson{{"error", removed.error()}});
  }
}

void SignInVerifier::scheduleExpiry(const CodeVerifierRecord& record) {
  cancelExpiry();
  // A record created at 100000 with the clock at 250000 leaves 450000 ms. An overdue one gives a
  // negative value, which is raised to zero so that the timer fires at once.
  const auto left =
      std::chrono::milliseconds(record.createdAt.value_or(loop_.now()) + kLifetime.count() - loop_.now());
  timer_ = loop_.startTimer(std::max(left, std::chrono::milliseconds(0)), [this, alive = alive_] {
    if (!*alive) {
      return;
    }
    // This timer has fired, so its id is cleared first; a non-zero timer_ after the wait for the
    // lock then means that replace or resume has set another.
    timer_ = 0;
    // The object is passed as a parameter because a coroutine's frame keeps its parameters,
    // whereas captures would die with the temporary lambda.
    core::spawn([](SignInVerifier& self) -> core::Task<void> {
      auto guard = co_await self.lock_.lock();
      // Loading removes it when it has expired; one replaced meanwhile has a timer of its own.
      if (const auto verifier = co_await self.load(); verifier && self.timer_ == 0) {
        self.scheduleExpiry(*verifier);
      }
    }(*this));
  });
}

void SignInVerifier::cancelExpiry() {
  if (timer_ != 0) {
    loop_.cancelTimer(timer_);
    timer_ = 0;
  }
}

}  // namespace gbx::ui
