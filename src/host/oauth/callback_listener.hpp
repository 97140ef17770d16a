#pragma once
// The loopback sign-in listener: answers every connection on 127.0.0.1:38965
// with the sign-in-complete page, one connection at a time, and emits
// `oauth-callback-url` {"url"} for each callback URL a request line reveals.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <stop_token>
#include <string>

#include "host/bridge/event_emitter.hpp"
#include "host/oauth/callback_page.hpp"
#include "host/oauth/listener_calls.hpp"
#include "host/oauth/loopback_socket.hpp"

namespace gbx::host {

struct ListenerOptions {
  std::uint16_t port = kOAuthListenPort;  // 0: a free port chosen by the system
  // A connection gets this long to send its request line, and at most this many
  // bytes of it are read, so a silent or endless client cannot hold the listener.
  std::chrono::milliseconds requestLineTimeout{5000};
  std::size_t maxRequestLineBytes = 8192;
  ErrorLineSink reportError = write_standard_error_line;
  std::function<void(std::uint16_t port)> onListening{};  // called once bound, with the bound port
  std::stop_token stop{};  // the listener returns when stop is requested; the program never requests it
};

// Runs on the calling thread. Fails only when the address cannot be bound;
// otherwise returns (with success) only when options.stop is requested.
// A failed accept, or a failed wait for connections (other than one interrupted
// by a signal, which is retried at once), is reported as
// "oauth listener stream error: <text>"; after a failed wait, and after an accept
// that failed for want of resources, the listener pauses briefly before going on.
[[nodiscard]] std::expected<void, std::string> run_oauth_callback_listener(
    const EventEmitter& emit, const ListenerOptions& options = {}, const ListenerCalls& calls = {});

// run_oauth_callback_listener on a socket already bound (options.port is not
// looked at): fails only when it cannot set up its wake-up.
[[nodiscard]] std::expected<void, std::string> serve_oauth_callbacks(LoopbackListenSocket listener,
                                                                     const EventEmitter& emit,
                                                                     const ListenerOptions& options = {},
                                                                     const ListenerCalls& calls = {});

// The body of the listener thread, on a socket the command has bound:
// serve_oauth_callbacks, then the line "oauth callback listener failed: <text>"
// if it failed.
void oauth_listener_thread_main(LoopbackListenSocket listener, const EventEmitter& emit,
                                const ListenerOptions& options);

}  // namespace gbx::host
