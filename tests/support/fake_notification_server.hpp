#pragma once
// A stand-in desktop notification server (org.freedesktop.Notifications) on a
// given session bus, served from a thread of its own. It records every Notify
// call; a notification that replaces another keeps that one's id. It lists the
// capabilities it is given, and can send a click on an action as a person would.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace gbx::test {

struct ReceivedNotification {
  std::string appName;
  std::uint32_t replacesId = 0;
  std::string icon;
  std::string summary;
  std::string body;
  std::uint32_t id = 0;  // the id the server answered with
  // The actions offered: key, label, key, label, ...
  std::vector<std::string> actions;
};

class FakeNotificationServer {
 public:
  // Connects to the bus at busAddress and takes the name; throws when it cannot.
  explicit FakeNotificationServer(const std::string& busAddress,
                                  std::vector<std::string> capabilities = {"body"});
  ~FakeNotificationServer();
  FakeNotificationServer(const FakeNotificationServer&) = delete;
  FakeNotificationServer& operator=(const FakeNotificationServer&) = delete;

  [[nodiscard]] std::vector<ReceivedNotification> received() const;
  // Sends ActionInvoked for notification id and action key, as a click does.
  void invokeAction(std::uint32_t id, const std::string& key) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace gbx::test
