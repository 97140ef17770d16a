/*
 * Turns blocking backend calls into awaitable ones: get, set and remove each send a lambda to the
 * single worker, suspend, and continue on loop_ with the outcome. On failure they pass on the
 * backend's text but not its unreachable flag. makeCredentialStore assembles the backends the
 * program uses.
 */
#include "platform/credentials/threaded_credential_store.hpp"

#include <iostream>

#include "platform/credentials/fallback_backend.hpp"
#include "platform/credentials/file_backend.hpp"
#include "platform/credentials/secret_service_backend.hpp"

namespace gbx::platform {

ThreadedCredentialStore::ThreadedCredentialStore(std::unique_ptr<SecretBackend> backend,
                                                 core::EventLoop& loop)
    : backend_(std::move(backend)), loop_(loop) {}

// key is taken by value so that it lives in the coroutine frame; the lambda's reference to it then
// stays valid while the coroutine is suspended.
core::Task<std::expected<std::optional<std::string>, std::string>> ThreadedCredentialStore::get(
    std::string key) {
  auto found = co_await core::runOnWorker(thread_, loop_, [this, &key] { return backend_->lookup(key); });
  if (!found) {
    co_return std::unexpected(found.error().text);
  }
  // An empty optional passes through as success: a missing key is not an error.
  co_return std::move(*found);
}

core::Task<std::expected<void, std::string>> ThreadedCredentialStore::set(std::string key,
                                                                          std::string value) {
  auto stored = co_await core::runOnWorker(thread_, loop_,
                                           [this, &key, &value] { return backend_->store(key, value); });
  if (!stored) {
    co_return std::unexpected(stored.error().text);
  }
  co_return std::expected<void, std::string>{};
}

core::Task<std::expected<void, std::string>> ThreadedCredentialStore::remove(std::string key) {
  auto cleared = co_await core::runOnWorker(thread_, loop_, [this, &key] { return backend_->clear(key); });
  if (!cleared) {
    co_return std::unexpected(cleared.error().text);
  }
  co_return std::expected<void, std::string>{};
}

// The store keeps a reference to loop, which must therefore outlive it.
std::unique_ptr<CredentialStore> makeCredentialStore(core::EventLoop& loop, const std::string& schemaName,
                                                     const std::filesystem::path& dataDir) {
  auto backend = std::make_unique<FallbackBackend>(
      std::make_unique<SecretServiceBackend>(schemaName, "Glimmerbox sign-in"),
      std::make_unique<FileBackend>(dataDir / "auth-session.json"),
      [](const std::string& line) { std::cerr << line << '\n'; });
  return std::make_unique<ThreadedCredentialStore>(std::move(backend), loop);
}

}  // namespace gbx::platform
