#pragma once
// The bridge command get_oauth_redirect_url: gives the loopback redirect URL
// after making sure the one listener thread of the process listens.
#include <cstdint>
#include <optional>
#include <string>

#include "host/bridge/bridge.hpp"
#include "host/oauth/callback_listener.hpp"
#include "host/oauth/port_owner.hpp"
#include "host/state/shared_state.hpp"

namespace gbx::host {

struct OAuthCommandOptions {
  EventEmitter emit;  // empty: emit through the bridge
  ListenerOptions listener;
};

// Binds the listener's port and starts its thread the first time (from then on
// the flag is set for the life of the process) and gives the redirect URL. When
// the port cannot be bound, the command fails with a text for the user (for a
// busy port, busy_port_text), writes "oauth callback listener failed: <error>"
// through listener.reportError, and leaves the flag clear for a later try.
// Also fails with "oauth listener lock poisoned".
[[nodiscard]] CommandResult get_oauth_redirect_url(core::Guarded<bool>& listenerStarted,
                                                   const EventEmitter& emit, const ListenerOptions& listener);

// What the user is told when another process holds the sign-in port, naming it when known.
[[nodiscard]] std::string busy_port_text(std::uint16_t port, const std::optional<PortOwner>& owner);

void register_oauth_commands(Bridge& bridge, const SharedState& state);
void register_oauth_commands(Bridge& bridge, const SharedState& state, OAuthCommandOptions options);

}  // namespace gbx::host
