#pragma once
// CredentialStore over a blocking backend: every call runs on one credential
// thread of its own, in the order the calls were made, and the caller resumes on
// its loop. The main loop never waits on D-Bus or the disk.
#include <filesystem>
#include <memory>

#include "core/event_loop.hpp"
#include "core/worker_pool.hpp"
#include "platform/credentials/credential_store.hpp"
#include "platform/credentials/secret_backend.hpp"

namespace gbx::platform {

class ThreadedCredentialStore final : public CredentialStore {
 public:
  ThreadedCredentialStore(std::unique_ptr<SecretBackend> backend, core::EventLoop& loop);

  core::Task<std::expected<std::optional<std::string>, std::string>> get(std::string key) override;
  core::Task<std::expected<void, std::string>> set(std::string key, std::string value) override;
  core::Task<std::expected<void, std::string>> remove(std::string key) override;

 private:
  std::unique_ptr<SecretBackend> backend_;
  core::EventLoop& loop_;
  core::WorkerPool thread_{1};  // one thread: calls keep their order
};

// The program's store: the Secret Service (items of schema schemaName) with a
// fallback to the file "auth-session.json" in dataDir.
[[nodiscard]] std::unique_ptr<CredentialStore> makeCredentialStore(core::EventLoop& loop,
                                                                   const std::string& schemaName,
                                                                   const std::filesystem::path& dataDir);

}  // namespace gbx::platform
