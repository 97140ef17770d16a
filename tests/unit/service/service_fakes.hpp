#pragma once
// Test doubles for the service client's collaborators: the session's tokens, an
// in-memory file facility, a scripted HTTP client and a recompressor.
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/event_loop.hpp"
#include "core/sleep.hpp"
#include "platform/files/file_access.hpp"
#include "platform/http/http.hpp"
#include "ui/recompress/recompressor.hpp"
#include "ui/session/token_provider.hpp"

namespace gbx::test {

// Gives `valid` to getValidAccessToken and the scripted `refreshes` in order to
// refreshAccessToken (nullopt once they run out). The delays are the loop's
// time each call takes, so tests can show what happens meanwhile.
class FakeTokenProvider final : public ui::TokenProvider {
 public:
  explicit FakeTokenProvider(core::EventLoop& loop) : loop_(loop) {}

  std::optional<std::string> valid;
  std::deque<std::optional<std::string>> refreshes;
  std::chrono::milliseconds validDelay{0};
  std::chrono::milliseconds refreshDelay{0};
  bool throwOnValid = false;
  int validCalls = 0;
  int refreshCalls = 0;

  core::Task<std::optional<std::string>> getValidAccessToken() override {
    ++validCalls;
    if (validDelay.count() > 0) {
      co_await core::sleep(loop_, validDelay);
    }
    if (throwOnValid) {
      throw std::runtime_error("session storage unavailable");
    }
    co_return valid;
  }

  core::Task<std::optional<std::string>> refreshAccessToken() override {
    ++refreshCalls;
    if (refreshDelay.count() > 0) {
      co_await core::sleep(loop_, refreshDelay);
    }
    if (refreshes.empty()) {
      co_return std::nullopt;
    }
    auto next = refreshes.front();
    refreshes.pop_front();
    co_return next;
  }

 private:
  core::EventLoop& loop_;
};

// Files held in memory by path; fileName gives what follows the last "/".
class MemoryFileAccess final : public platform::FileAccess {
 public:
  std::map<std::string, std::string> files;
  std::string readError;  // when set, every read fails with it
  int reads = 0;

  core::Task<std::expected<std::string, std::string>> readFile(std::string path) override {
    ++reads;
    if (!readError.empty()) {
      co_return std::unexpected(readError);
    }
    auto it = files.find(path);
    if (it == files.end()) {
      co_return std::unexpected("failed to read " + path + ": No such file or directory");
    }
    co_return it->second;
  }

  core::Task<std::expected<platform::StampedBytes, std::string>> readStamped(std::string path) override {
    auto bytes = co_await readFile(path);
    if (!bytes) {
      co_return std::unexpected(bytes.error());
    }
    co_return platform::StampedBytes{*bytes, stampFor(path, *bytes)};
  }

  core::Task<std::expected<platform::FileStamp, std::string>> stampOf(std::string path) override {
    if (!readError.empty()) {
      co_return std::unexpected(readError);
    }
    auto it = files.find(path);
    if (it == files.end()) {
      co_return std::unexpected("failed to read " + path + ": No such file or directory");
    }
    co_return stampFor(path, it->second);
  }

  [[nodiscard]] std::expected<std::string, std::string> fileName(const std::string& path) const override {
    return path.substr(path.rfind('/') + 1);
  }

  // Modification times by path; a file without one was modified at 0.
  std::map<std::string, std::int64_t> modifiedSeconds;

 private:
  platform::FileStamp stampFor(const std::string& path, const std::string& bytes) const {
    const auto it = modifiedSeconds.find(path);
    return {it == modifiedSeconds.end() ? 0 : it->second, bytes.size()};
  }
};

// Answers requests from a script, in order (200 "{}" once it runs out), and keeps
// every request.
class ScriptedHttpClient final : public platform::HttpClient {
 public:
  std::deque<std::expected<platform::HttpResponse, std::string>> answers;
  std::vector<platform::HttpRequest> requests;

  static platform::HttpResponse answer(long status, std::string body = "") {
    platform::HttpResponse response;
    response.status = status;
    response.body = std::move(body);
    return response;
  }

  core::Task<std::expected<platform::HttpResponse, std::string>> send(
      platform::HttpRequest request) override {
    requests.push_back(std::move(request));
    if (answers.empty()) {
      co_return answer(200, "{}");
    }
    auto next = std::move(answers.front());
    answers.pop_front();
    co_return next;
  }
};

// Refuses a source whose type is not an image with the codec's text, as the real
// ladder does; otherwise gives transform(source) (the source itself by default).
class FakeRecompressor final : public ui::Recompressor {
 public:
  std::function<ui::FileObject(ui::FileObject)> transform = [](ui::FileObject f) { return f; };
  std::vector<ui::FileObject> seen;

  core::Task<ui::FileObject> recompressForUpload(ui::FileObject source) override {
    seen.push_back(source);
    if (source.type.rfind("image", 0) != 0) {
      throw std::runtime_error("The file given is not an image");
    }
    co_return transform(std::move(source));
  }
};

}  // namespace gbx::test
