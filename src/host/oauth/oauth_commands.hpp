#pragma once
// The bridge command get_oauth_redirect_url: gives the loopback redirect URL
// after making sure the one listener thread of the process has been started.
#include "host/bridge/bridge.hpp"
#include "host/oauth/callback_listener.hpp"
#include "host/state/shared_state.hpp"

namespace gbx::host {

struct OAuthCommandOptions {
  EventEmitter emit;  // empty: emit through the bridge
  ListenerOptions listener;
};

// Starts the listener thread the first time (the flag stays set for the life of
// the process, even when binding later fails) and gives the redirect URL.
// Fails with "oauth listener lock poisoned".
[[nodiscard]] CommandResult get_oauth_redirect_url(core::Guarded<bool>& listenerStarted,
                                                   const EventEmitter& emit, const ListenerOptions& listener);

void register_oauth_commands(Bridge& bridge, const SharedState& state);
void register_oauth_commands(Bridge& bridge, const SharedState& state, OAuthCommandOptions options);

}  // namespace gbx::host
