#pragma once
// The loopback sign-in listener on a free port, run on a thread of the test's
// own with the limits the test gives, and stopped at the end. Every URL it
// announces is kept, and handed on to onUrl when one is given.
#include <atomic>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/oauth/callback_listener.hpp"

namespace gbx::test {

class ListenerUnderTest {
 public:
  explicit ListenerUnderTest(host::ListenerOptions options = {},
                             std::function<void(const std::string&)> onUrl = {}) {
    std::promise<std::uint16_t> bound;
    auto boundPort = bound.get_future();
    options.port = 0;
    options.onListening = [&bound](std::uint16_t port) { bound.set_value(port); };
    options.reportError = [this](const std::string& line) {
      std::lock_guard lock(mutex_);
      errors_.push_back(line);
    };
    thread_ = std::jthread(
        [this, options = std::move(options), onUrl = std::move(onUrl)](std::stop_token stop) mutable {
          options.stop = stop;
          (void)host::run_oauth_callback_listener(
              [this, &onUrl](std::string_view, Json payload) {
                const std::string url = payload.at("url").get<std::string>();
                {
                  std::lock_guard lock(mutex_);
                  urls_.push_back(url);
                }
                if (onUrl) {
                  onUrl(url);
                }
              },
              options);
          ended_ = true;
        });
    port_ = boundPort.get();
  }
  ~ListenerUnderTest() {
    thread_.request_stop();
    thread_.join();
  }
  ListenerUnderTest(const ListenerUnderTest&) = delete;
  ListenerUnderTest& operator=(const ListenerUnderTest&) = delete;

  [[nodiscard]] std::uint16_t port() const { return port_; }
  [[nodiscard]] std::vector<std::string> urls() const {
    std::lock_guard lock(mutex_);
    return urls_;
  }
  [[nodiscard]] std::vector<std::string> errors() const {
    std::lock_guard lock(mutex_);
    return errors_;
  }
  // Still serving: the listener has not returned (it returns only when stopped).
  [[nodiscard]] bool running() const { return !ended_; }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> urls_;
  std::vector<std::string> errors_;
  std::atomic<bool> ended_{false};
  std::uint16_t port_ = 0;
  std::jthread thread_;
};

}  // namespace gbx::test
