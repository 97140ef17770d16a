#pragma once
// What a dev service test runs on: the service itself on free loopback ports
// over a temporary data folder, and the program's own clients over real curl:
// the session service (auth) and the API client, with a Desktop folder to
// upload from. The service's clock is the test's, moved with advance().
#include <httplib.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "core/console.hpp"
#include "core/worker_pool.hpp"
#include "dev-service/service/dev_service.hpp"
#include "integration/session/session_rig.hpp"
#include "platform/files/disk_file_access.hpp"
#include "ui/service/api_client.hpp"
#include "unit/service/service_fakes.hpp"

namespace gbx::test {

// An 8 x 8 PNG picture, as a screenshot file holds it.
inline const std::string kSmallPng(
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x08\x00\x00\x00\x08"
    "\x08\x02\x00\x00\x00\x4b\x6d\x29\xdc\x00\x00\x00\x6c\x49\x44\x41\x54\x78\xda\x0d\xc9\x41\x01\x00"
    "\x30\x08\x03\x31\x94\xa0\xa4\x4a\xaa\x84\xe7\xa9\x40\x09\x4a\xaa\x68\xcb\x37\x55\x45\x17\x2a\x5c"
    "\x4c\xb1\xc5\x15\x29\xaa\x9a\x6e\xd4\xb8\x99\x66\x9b\x6b\xd2\x3f\x44\x0b\x09\x8b\x11\x2b\x4e\x44"
    "\x3f\x4c\x1b\x19\x9b\x31\x6b\xce\xc4\x3f\x86\x1e\x34\x78\x98\x61\x87\x1b\x32\x3f\x96\x5e\xb4\x78"
    "\x99\x65\x97\x5b\xb2\x3f\x8e\x3e\x74\xf8\x98\x63\x8f\x3b\x72\x3f\x42\x07\x05\x87\x09\x1b\x2e\x24"
    "\x3c\xb0\x2c\x54\x81\xf9\xa6\x0b\x79\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
    165);

class DevServiceRig {
 public:
  explicit DevServiceRig(devservice::Plan plan = devservice::Plan::Active,
                         std::optional<int> limit = std::nullopt) {
    std::filesystem::create_directories(desktop);
    options.plan = plan;
    options.uploadLimit = limit;
    startService();
  }

  // (Re)starts the service on the data folder with the options as they are now.
  void startService() {
    service.reset();
    options.dataDir = dataDir;
    options.anonKey = "dev-service-test-anon-key";
    options.passwordHashIterations = 1000;
    options.clock = [this] { return serviceNow.load(); };
    options.log = &serviceLog;
    service = std::make_unique<devservice::DevService>(options);
  }

  // The program's side, created on first use with the service's URLs.
  ui::AuthSessionService& session() {
    if (!session_) {
      auth = std::make_unique<platform::CurlHttpClient>(network, loop,
                                                        platform::UrlScope::authPatterns(service->authUrl()));
      ui::AuthSettings settings;
      settings.supabaseUrl = service->authUrl();
      settings.supabaseAnonKey = options.anonKey;
      session_ =
          std::make_unique<ui::AuthSessionService>(loop, *auth, credentials, opener, settings, console);
      runTask(loop, session_->ready());
      // No timed refresh: these tests move virtual time by days, and the on-demand
      // refresh before each request is what they look at.
      session_->setPageVisible(false);
    }
    return *session_;
  }
  ui::ApiClient& api() {
    if (!api_) {
      http = std::make_unique<platform::CurlHttpClient>(network, loop,
                                                        platform::UrlScope::apiPatterns(service->apiUrl()));
      api_ = std::make_unique<ui::ApiClient>(*http, files, recompressor, session(), loop, service->apiUrl());
    }
    return *api_;
  }

  void signInAsDemo() {
    runTask(loop,
            session().signInWithPassword(service->demoAccount().email, service->demoAccount().password));
  }
  std::string putOnDesktop(const std::string& name, const std::string& bytes = kSmallPng) {
    return writeFile(desktop / name, bytes).string();
  }
  // Moves the service's clock and the program's loop on together.
  void advance(std::chrono::milliseconds by) {
    serviceNow += by.count();
    loop.advance(by);
  }

  // A plain HTTP client, as a browser or another program would use.
  httplib::Client apiClient() const { return httplib::Client("127.0.0.1", service->apiPort()); }
  httplib::Client authClient() const { return httplib::Client("127.0.0.1", service->authPort()); }
  httplib::Headers authHeaders() const { return {{"apikey", options.anonKey}}; }

  TempDir home;
  std::filesystem::path dataDir = home / "state" / "glimmerbox-dev-service";
  std::filesystem::path desktop = home / "Desktop";
  core::VirtualLoop loop;
  std::atomic<std::int64_t> serviceNow{core::VirtualLoop::kDefaultStartMs};
  std::ostringstream serviceLog;
  devservice::DevServiceOptions options;
  std::unique_ptr<devservice::DevService> service;

  platform::CurlNetwork network;
  core::WorkerPool pool{1};
  platform::DiskFileAccess files{platform::PathScope({desktop}), pool, loop};
  FakeRecompressor recompressor;  // passes the file on as it is
  MemoryCredentialStore credentials;
  RecordingOpener opener;
  std::ostringstream consoleText;
  core::Console console{consoleText};
  std::unique_ptr<platform::CurlHttpClient> auth;
  std::unique_ptr<platform::CurlHttpClient> http;

 private:
  std::unique_ptr<ui::AuthSessionService> session_;
  std::unique_ptr<ui::ApiClient> api_;
};

// The message a task fails with, or "" when it succeeds.
template <typename T>
std::string failureText(core::VirtualLoop& loop, core::Task<T> task) {
  try {
    runTask(loop, std::move(task));
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

// A file's whole content.
inline std::string readAll(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace gbx::test
