#pragma once
// Whether the machine can reach the network, and word when it can again. Uploads
// that wait for the network are sent at once when it comes back.
#include <functional>

namespace gbx::platform {

class NetworkMonitor {
 public:
  // Ends a subscription; calling it again does nothing.
  using Unlisten = std::function<void()>;

  virtual ~NetworkMonitor() = default;
  // Called on the main loop each time connectivity turns full after being less.
  virtual Unlisten onConnectivityFull(std::function<void()> handler) = 0;
};

}  // namespace gbx::platform
