#include "platform/network/gio_network_monitor.hpp"

#include <vector>

namespace gbx::platform {
namespace {

bool connectivityFull(GNetworkMonitor* monitor) {
  return g_network_monitor_get_connectivity(monitor) == G_NETWORK_CONNECTIVITY_FULL;
}

}  // namespace

GioNetworkMonitor::GioNetworkMonitor()
    : monitor_(g_network_monitor_get_default()), full_(connectivityFull(monitor_)) {
  // "notify::connectivity" is emitted only when the value changes, so nothing
  // here wakes the program while the network stays as it is.
  signal_ =
      g_signal_connect(monitor_, "notify::connectivity", G_CALLBACK(&GioNetworkMonitor::onChanged), this);
}

GioNetworkMonitor::~GioNetworkMonitor() {
  if (signal_ != 0) {
    g_signal_handler_disconnect(monitor_, signal_);
  }
}

void GioNetworkMonitor::onChanged(GObject* /*monitor*/, GParamSpec* /*property*/, gpointer self) {
  auto& me = *static_cast<GioNetworkMonitor*>(self);
  const bool wasFull = me.full_;
  me.full_ = connectivityFull(me.monitor_);
  if (wasFull || !me.full_) {
    return;
  }
  // A snapshot: a handler may unlisten while being told.
  std::vector<std::function<void()>> handlers;
  for (const auto& [id, handler] : me.handlers_->byId) {
    handlers.push_back(handler);
  }
  for (const auto& handler : handlers) {
    handler();
  }
}

NetworkMonitor::Unlisten GioNetworkMonitor::onConnectivityFull(std::function<void()> handler) {
  const unsigned id = handlers_->nextId++;
  handlers_->byId.emplace(id, std::move(handler));
  return [weak = std::weak_ptr<Handlers>(handlers_), id] {
    if (auto handlers = weak.lock()) {
      handlers->byId.erase(id);
    }
  };
}

}  // namespace gbx::platform
