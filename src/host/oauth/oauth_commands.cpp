/*
 * Binds the sign-in port on the calling thread and only then gives the listening socket to a
 * detached thread, so a failed bind can be returned as the command's own error. The check of the
 * flag, the bind and the thread's start run as one step under the flag's lock, so two calls at
 * once cannot both try to bind. The registered command keeps the flag, the emitter and the
 * listener options, and passes them in on each call.
 */
#include "host/oauth/oauth_commands.hpp"

#include <cerrno>
#include <system_error>
#include <thread>

#include "host/oauth/port_owner.hpp"

namespace gbx::host {

std::string busy_port_text(std::uint16_t port, const std::optional<PortOwner>& owner) {
  // An owner whose name came back empty counts as unknown and its pid is dropped; {4211, "node"}
  // gives "node (process 4211)".
  const std::string holder = owner && !owner->name.empty()
                                 ? owner->name + " (process " + std::to_string(owner->pid) + ")"
                                 : std::string("another program");
  return "Google sign-in needs port " + std::to_string(port) + " on this computer, but " + holder +
         " is using it. Close that program and try again.";
}

CommandResult get_oauth_redirect_url(core::Guarded<bool>& listenerStarted, const EventEmitter& emit,
                                     const ListenerOptions& listener) {
  auto started = listenerStarted.with([&](bool& flag) -> CommandResult {
    if (flag) {
      return Json(kOAuthRedirectUrl);
    }
    // Bound here, so that nobody is sent to the browser while nothing can answer
    // the redirect; the flag stays clear and a later call tries again.
    auto socket = LoopbackListenSocket::bind(listener.port);
    if (!socket) {
      listener.reportError("oauth callback listener failed: " + socket.error().text + "\n");
      // Only a port in use is worth the search through /proc; other errors carry the system's
      // text.
      if (socket.error().error == EADDRINUSE) {
        return std::unexpected(busy_port_text(listener.port, find_port_owner(listener.port)));
      }
      return std::unexpected("Google sign-in cannot listen on port " + std::to_string(listener.port) + ": " +
                             socket.error().text + ".");
    }
    try {
      // The detached thread outlives this call, so std::thread copies emit and listener for it and
      // takes over the socket.
      std::thread(oauth_listener_thread_main, std::move(*socket), emit, listener).detach();
    } catch (const std::system_error& e) {
      return std::unexpected(std::string("could not start the oauth listener thread: ") + e.what());
    }
    flag = true;
    return Json(kOAuthRedirectUrl);
  });
  // An error here comes from the lock itself; the command's own failure sits one level deeper,
  // inside *started.
  if (!started) {
    return std::unexpected(started.error());
  }
  return *started;
}

void register_oauth_commands(Bridge& bridge, const SharedState& state) {
  register_oauth_commands(bridge, state, OAuthCommandOptions{});
}

void register_oauth_commands(Bridge& bridge, const SharedState& state, OAuthCommandOptions options) {
  EventEmitter emit = options.emit ? std::move(options.emit) : bridge_emitter(bridge);
  bridge.addCommand("get_oauth_redirect_url",
                    [flag = state.oauth_listener_started, emit, listener = std::move(options.listener)](
                        const Json&) { return get_oauth_redirect_url(*flag, emit, listener); });
}

}  // namespace gbx::host
