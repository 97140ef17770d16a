#pragma once
// The network as a test says: connectivityFull() tells the listeners it is back.
#include <functional>
#include <memory>
#include <vector>

#include "platform/network/network_monitor.hpp"

namespace gbx::test {

class FakeNetworkMonitor final : public platform::NetworkMonitor {
 public:
  Unlisten onConnectivityFull(std::function<void()> handler) override {
    handlers_.push_back(std::make_shared<std::function<void()>>(std::move(handler)));
    return [this, weak = std::weak_ptr(handlers_.back())] {
      std::erase_if(handlers_, [&weak](const auto& h) { return h == weak.lock(); });
    };
  }
  void connectivityFull() const {
    for (const auto& handler : std::vector(handlers_)) {
      (*handler)();
    }
  }

 private:
  std::vector<std::shared_ptr<std::function<void()>>> handlers_;
};

}  // namespace gbx::test
