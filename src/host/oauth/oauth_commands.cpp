#include "host/oauth/oauth_commands.hpp"

#include <system_error>
#include <thread>

namespace gbx::host {

CommandResult get_oauth_redirect_url(core::Guarded<bool>& listenerStarted, const EventEmitter& emit,
                                     const ListenerOptions& listener) {
  auto started = listenerStarted.with([&](bool& flag) -> CommandResult {
    if (flag) {
      return Json(kOAuthRedirectUrl);
    }
    try {
      std::thread(oauth_listener_thread_main, emit, listener).detach();
    } catch (const std::system_error& e) {
      // Handing out the URL with nothing listening behind it would hide the
      // failure; the flag stays clear so a later call can try again.
      return std::unexpected(std::string("could not start the oauth listener thread: ") + e.what());
    }
    flag = true;
    return Json(kOAuthRedirectUrl);
  });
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
