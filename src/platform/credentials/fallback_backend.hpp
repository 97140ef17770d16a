#pragma once
// The Secret Service when one answers, else the 0600 file. The choice is made at
// the first answer and kept for the life of the process, so one run never splits
// its secrets between the two. With the Secret Service chosen, a secret left in
// the file by an earlier run without one is moved into the Secret Service, and
// nothing is left behind in the file.
#include <functional>
#include <memory>
#include <mutex>

#include "platform/credentials/secret_backend.hpp"

namespace gbx::platform {

class FallbackBackend final : public SecretBackend {
 public:
  // note receives one line (no secret in it) when the file takes over.
  FallbackBackend(std::unique_ptr<SecretBackend> preferred, std::unique_ptr<SecretBackend> file,
                  std::function<void(const std::string&)> note);

  std::expected<std::optional<std::string>, SecretBackendError> lookup(const std::string& key) override;
  std::expected<void, SecretBackendError> store(const std::string& key, const std::string& value) override;
  std::expected<void, SecretBackendError> clear(const std::string& key) override;

  enum class Choice { Undecided, Preferred, File };
  [[nodiscard]] Choice choice() const;

 private:
  // True when the preferred backend is (still) to be tried.
  bool tryPreferred() const;
  // After a failure of the preferred backend: true when the file takes over.
  bool fallBack(const SecretBackendError& error);
  void choosePreferred();

  std::unique_ptr<SecretBackend> preferred_;
  std::unique_ptr<SecretBackend> file_;
  std::function<void(const std::string&)> note_;
  mutable std::mutex mutex_;
  Choice choice_ = Choice::Undecided;
};

}  // namespace gbx::platform
