#pragma once
// In-memory stand-ins for what the controller reaches outside the process: the
// auth service and the API (answering as the real ones do, with what the input
// sets), the credential store, the opener, notifications and thumbnails. All
// complete at once, on the loop, so a run is repeatable.
#include <map>
#include <optional>
#include <string>

#include "core/json.hpp"
#include "platform/autostart/login_start.hpp"
#include "platform/credentials/credential_store.hpp"
#include "platform/files/file_access.hpp"
#include "platform/http/http.hpp"
#include "platform/notify/notifier.hpp"
#include "platform/opener/opener.hpp"
#include "platform/thumbnails/thumbnailer.hpp"

namespace gbx::fuzz {

inline constexpr const char* kAuthUrl = "http://auth.test";
inline constexpr const char* kApiUrl = "http://api.test";
inline constexpr const char* kPassword = "correct horse";

inline platform::HttpResponse answer(long status, std::string body) {
  platform::HttpResponse response;
  response.status = status;
  response.body = std::move(body);
  return response;
}

// The auth service: a password grant for kPassword, a code grant for the code
// "good", refresh and user lookups for any token, sign-out always.
class AuthStandIn final : public platform::HttpClient {
 public:
  static Json grant() {
    return Json{{"access_token", "access-token"},
                {"refresh_token", "refresh-token"},
                {"token_type", "bearer"},
                {"expires_in", 3600},
                {"user", user()}};
  }
  static Json user() {
    return Json{{"id", "u-1"}, {"email", "ada@example.com"}, {"user_metadata", {{"full_name", "Ada"}}}};
  }

  core::Task<std::expected<platform::HttpResponse, std::string>> send(
      platform::HttpRequest request) override {
    const std::string& url = request.url;
    const auto has = [&url](std::string_view part) { return url.find(part) != std::string::npos; };
    if (has("/token?grant_type=password")) {
      if (request.body.find(kPassword) != std::string::npos) {
        co_return answer(200, grant().dump());
      }
      co_return answer(400, R"({"error":"invalid_grant","error_description":"Invalid login credentials"})");
    }
    if (has("/token?grant_type=pkce")) {
      if (request.body.find("\"good\"") != std::string::npos) {
        co_return answer(200, grant().dump());
      }
      co_return answer(
          400, R"({"code":400,"error_code":"bad_code_verifier","msg":"code verifier does not match"})");
    }
    if (has("/token?grant_type=refresh_token")) {
      co_return answer(200, grant().dump());
    }
    if (has("/user")) {
      co_return answer(200, user().dump());
    }
    if (has("/logout")) {
      co_return answer(204, "");
    }
    co_return answer(404, R"({"msg":"no route"})");
  }
};

// The API: the subscription status the input sets (an active plan by default),
// uploads answered with the status the input sets, logs always taken.
class ApiStandIn final : public platform::HttpClient {
 public:
  std::string subscriptionBody =
      R"({"email":"ada@example.com","subscription":{"status":"active","can_upload":true,"plan_name":"Pro"},"features":{"api_access":true}})";
  long uploadStatus = 200;
  std::string uploadBody = R"({"ok":true})";
  std::optional<std::string> transportFailure;

  core::Task<std::expected<platform::HttpResponse, std::string>> send(
      platform::HttpRequest request) override {
    if (transportFailure) {
      co_return std::unexpected(*transportFailure);
    }
    if (request.url.ends_with("/api/subscription/status")) {
      co_return answer(200, subscriptionBody);
    }
    if (request.url.ends_with("/api/screenshots")) {
      co_return answer(uploadStatus, uploadBody);
    }
    co_return answer(200, "{}");
  }
};

class MemoryCredentials final : public platform::CredentialStore {
 public:
  std::map<std::string, std::string> values;
  core::Task<std::expected<std::optional<std::string>, std::string>> get(std::string key) override {
    const auto it = values.find(key);
    co_return it == values.end() ? std::nullopt : std::optional(it->second);
  }
  core::Task<std::expected<void, std::string>> set(std::string key, std::string value) override {
    values[std::move(key)] = std::move(value);
    co_return std::expected<void, std::string>{};
  }
  core::Task<std::expected<void, std::string>> remove(std::string key) override {
    values.erase(key);
    co_return std::expected<void, std::string>{};
  }
};

class QuietOpener final : public platform::Opener {
 public:
  std::expected<void, std::string> open(std::string_view /*url*/) override { return {}; }
  std::expected<void, std::string> openFolder(const std::string& /*directory*/) override { return {}; }
};

class QuietNotifier final : public platform::Notifier {
 public:
  core::Task<bool> isPermissionGranted() override { co_return true; }
  core::Task<std::string> requestPermission() override { co_return "granted"; }
  core::Task<std::expected<void, std::string>> show(std::string /*title*/, std::string /*body*/,
                                                    platform::NotificationAction /*action*/) override {
    co_return std::expected<void, std::string>{};
  }
};

// Starting at login that only remembers the switch, so no run writes the user's autostart folder.
class RememberedLoginStart final : public platform::LoginStart {
 public:
  core::Task<bool> isEnabled() override { co_return enabled_; }
  core::Task<std::expected<void, std::string>> setEnabled(bool on) override {
    enabled_ = on;
    co_return std::expected<void, std::string>{};
  }

 private:
  bool enabled_ = false;
};

// "thumb:" + the file's bytes; files that say "broken" cannot be decoded.
class EchoThumbnailer final : public platform::Thumbnailer {
 public:
  explicit EchoThumbnailer(platform::FileAccess& files) : files_(files) {}
  core::Task<std::expected<platform::Thumbnail, std::string>> thumbnail(
      std::string path, platform::ThumbnailBox /*box*/) override {
    auto bytes = co_await files_.readFile(std::move(path));
    if (!bytes) {
      co_return std::unexpected(bytes.error());
    }
    if (*bytes == "broken") {
      co_return std::unexpected(std::string("The image could not be decoded: broken"));
    }
    co_return platform::Thumbnail{{"thumb:" + *bytes, "image/jpeg"}, false};
  }

 private:
  platform::FileAccess& files_;
};

}  // namespace gbx::fuzz
