#pragma once
// The network monitor over GIO's default GNetworkMonitor (netlink, or
// NetworkManager or the portal where they are there). Its signals arrive on the
// thread-default main context of the thread that made it: make it on the main loop.
#include <gio/gio.h>

#include <map>
#include <memory>

#include "platform/network/network_monitor.hpp"

namespace gbx::platform {

class GioNetworkMonitor final : public NetworkMonitor {
 public:
  GioNetworkMonitor();
  ~GioNetworkMonitor() override;
  GioNetworkMonitor(const GioNetworkMonitor&) = delete;
  GioNetworkMonitor& operator=(const GioNetworkMonitor&) = delete;

  Unlisten onConnectivityFull(std::function<void()> handler) override;

 private:
  struct Handlers {
    std::map<unsigned, std::function<void()>> byId;
    unsigned nextId = 1;
  };
  static void onChanged(GObject* monitor, GParamSpec* property, gpointer self);

  GNetworkMonitor* monitor_;  // the process's default monitor: not ours to unref
  gulong signal_ = 0;
  bool full_ = false;
  std::shared_ptr<Handlers> handlers_ = std::make_shared<Handlers>();
};

}  // namespace gbx::platform
