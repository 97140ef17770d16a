/*
 * Keeps secrets through blocking libsecret calls, each bounded by its own deadline. The
 * constructor prepares schema_, which lookup, store and clear all pass along with the key as an
 * attribute. A call that ends without an error sets answered_; a failed one goes through
 * failure(), which reads that flag to tell an absent service from one that refused.
 */
#include "platform/credentials/secret_service_backend.hpp"

#include <memory>
#include <string>

namespace gbx::platform {
namespace {

constexpr const char* kKeyAttribute = "key";

struct ErrorDeleter {
  void operator()(GError* e) const noexcept { g_error_free(e); }
};
using OwnedError = std::unique_ptr<GError, ErrorDeleter>;

struct SecretTextDeleter {
  // Wipes the secret's memory before freeing it.
  void operator()(gchar* s) const noexcept { secret_password_free(s); }
};
using OwnedSecretText = std::unique_ptr<gchar, SecretTextDeleter>;

}  // namespace

SecretServiceBackend::SecretServiceBackend(std::string schemaName, std::string label,
                                           std::chrono::milliseconds patience)
    : schemaName_(std::move(schemaName)), label_(std::move(label)), patience_(patience) {
  // schema_ borrows this pointer, so schemaName_ must stay unchanged while the object lives.
  schema_.name = schemaName_.c_str();
  schema_.flags = SECRET_SCHEMA_NONE;
  schema_.attributes[0] = {kKeyAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING};
  schema_.attributes[1] = {nullptr, static_cast<SecretSchemaAttributeType>(0)};
}

// Takes ownership of raw, which may be null, and frees it on return.
SecretBackendError SecretServiceBackend::failure(GError* raw, const CallDeadline& deadline) {
  OwnedError error(raw);
  const bool unreachable = !answered_.load();
  // Tested before the error's own text, since a call cancelled by the deadline reports only a
  // cancellation. The seconds are truncated: 120000 ms gives 120 s, 1500 ms gives 1 s.
  if (deadline.expired()) {
    return {unreachable,
            "Secret Service: no answer within " +
                std::to_string(std::chrono::duration_cast<std::chrono::seconds>(patience_).count()) +
                " s (is the keyring locked, waiting for a password?)"};
  }
  return {unreachable, std::string("Secret Service: ") + (error ? error->message : "unknown error")};
}

std::expected<std::optional<std::string>, SecretBackendError> SecretServiceBackend::lookup(
    const std::string& key) {
  GError* error = nullptr;
  const CallDeadline deadline(patience_);
  OwnedSecretText found(secret_password_lookup_sync(&schema_, deadline.cancellable(), &error, kKeyAttribute,
                                                    key.c_str(), nullptr));
  // A null result alone is no failure: without an error it means that no item has this key.
  if (error != nullptr) {
    return std::unexpected(failure(error, deadline));
  }
  answered_ = true;
  if (!found) {
    return std::nullopt;
  }
  return std::string(found.get());
}

std::expected<void, SecretBackendError> SecretServiceBackend::store(const std::string& key,
                                                                    const std::string& value) {
  GError* error = nullptr;
  const CallDeadline deadline(patience_);
  const gboolean ok =
      secret_password_store_sync(&schema_, SECRET_COLLECTION_DEFAULT, label_.c_str(), value.c_str(),
                                 deadline.cancellable(), &error, kKeyAttribute, key.c_str(), nullptr);
  // FALSE without a GError also counts as failure; the text is then "unknown error".
  if (error != nullptr || ok == FALSE) {
    return std::unexpected(failure(error, deadline));
  }
  answered_ = true;
  return {};
}

std::expected<void, SecretBackendError> SecretServiceBackend::clear(const std::string& key) {
  GError* error = nullptr;
  const CallDeadline deadline(patience_);
  // The returned gboolean only says whether an item was removed, so it is ignored and clearing an
  // absent key succeeds.
  secret_password_clear_sync(&schema_, deadline.cancellable(), &error, kKeyAttribute, key.c_str(), nullptr);
  if (error != nullptr) {
    return std::unexpected(failure(error, deadline));
  }
  answered_ = true;
  return {};
}

}  // namespace gbx::platform
