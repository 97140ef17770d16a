#include "host/oauth/callback_listener.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <thread>

#include "core/errno_text.hpp"
#include "host/oauth/callback_request.hpp"
#include "host/oauth/loopback_socket.hpp"

namespace gbx::host {
namespace {

using std::chrono::steady_clock;

// After an accept failure caused by exhausted resources the pending connection
// stays queued, and a failed wait for connections would fail again too: trying
// again at once would spin, so the listener pauses this long first.
constexpr std::chrono::milliseconds kFailurePause{100};

bool isResourceExhaustion(int err) {
  return err == EMFILE || err == ENFILE || err == ENOBUFS || err == ENOMEM;
}

// Waits out the pause unless the stop is signalled on wakeFd. When the wait
// itself fails the thread sleeps instead, so the pause is a pause all the same.
void pauseAfterFailure(int wakeFd, const ListenerCalls& calls) {
  pollfd wake{wakeFd, POLLIN, 0};
  if (calls.poll(&wake, 1, static_cast<int>(kFailurePause.count())) < 0 && errno != EINTR) {
    std::this_thread::sleep_for(kFailurePause);
  }
}

void serve(core::UniqueFd connection, int wakeFd, const EventEmitter& emit, const ListenerOptions& options) {
  const std::string line =
      read_request_line(connection.get(), wakeFd, steady_clock::now() + options.requestLineTimeout,
                        options.maxRequestLineBytes);
  if (auto url = callback_url_for_request_line(line)) {
    try {
      emit("oauth-callback-url", Json{{"url", *url}});
    } catch (...) {
      // A failed emission is ignored; the browser still gets its page.
    }
  }
  // Every connection gets the page, whatever it asked for.
  write_fully(connection.get(), wakeFd, steady_clock::now() + options.requestLineTimeout, kCallbackResponse);
  finish_connection(connection.get());
}

void signal(int eventFd) {
  const std::uint64_t one = 1;
  while (::write(eventFd, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

}  // namespace

std::expected<void, std::string> run_oauth_callback_listener(const EventEmitter& emit,
                                                             const ListenerOptions& options,
                                                             const ListenerCalls& calls) {
  auto listener = LoopbackListenSocket::bind(options.port);
  if (!listener) {
    return std::unexpected(listener.error().text);
  }
  return serve_oauth_callbacks(std::move(*listener), emit, options, calls);
}

std::expected<void, std::string> serve_oauth_callbacks(LoopbackListenSocket listener,
                                                       const EventEmitter& emit,
                                                       const ListenerOptions& options,
                                                       const ListenerCalls& calls) {
  core::UniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!wake.valid()) {
    return std::unexpected(core::errnoText(errno));
  }
  std::stop_callback wakeOnStop(options.stop, [fd = wake.get()] { signal(fd); });
  if (options.onListening) {
    options.onListening(listener.port());
  }

  while (!options.stop.stop_requested()) {
    std::array<pollfd, 2> fds{pollfd{listener.fd(), POLLIN, 0}, pollfd{wake.get(), POLLIN, 0}};
    if (calls.poll(fds.data(), fds.size(), -1) < 0) {
      const int err = errno;
      if (err != EINTR) {
        // Not a signal: the same wait would fail again at once.
        options.reportError("oauth listener stream error: " + core::errnoText(err) + "\n");
        pauseAfterFailure(wake.get(), calls);
      }
      continue;
    }
    if (fds[1].revents != 0) {
      break;
    }
    const int accepted = calls.accept(listener.fd());
    if (accepted < 0) {
      const int err = errno;
      if (err == EINTR || err == EAGAIN || err == EWOULDBLOCK) {
        continue;
      }
      options.reportError("oauth listener stream error: " + core::errnoText(err) + "\n");
      if (isResourceExhaustion(err)) {
        pauseAfterFailure(wake.get(), calls);
      }
      continue;
    }
    serve(core::UniqueFd(accepted), wake.get(), emit, options);
  }
  return {};
}

void oauth_listener_thread_main(LoopbackListenSocket listener, const EventEmitter& emit,
                                const ListenerOptions& options) {
  std::expected<void, std::string> result;
  try {
    result = serve_oauth_callbacks(std::move(listener), emit, options);
  } catch (const std::exception& e) {
    // Whatever goes wrong on this thread ends the thread, never the program.
    result = std::unexpected(std::string(e.what()));
  }
  if (!result) {
    options.reportError("oauth callback listener failed: " + result.error() + "\n");
  }
}

}  // namespace gbx::host
