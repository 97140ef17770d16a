#pragma once
// The network thread: one libcurl multi handle that drives every HTTP transfer of
// the program. Requests are queued from any thread; each completion runs on the
// network thread, so callers hand it on to their own loop.
#include <functional>
#include <memory>
#include <thread>

#include "platform/http/curl_handles.hpp"
#include "platform/http/curl_transfer.hpp"
#include "platform/http/http.hpp"

namespace gbx::platform {

using TransferCompletion = std::move_only_function<void(curl::TransferResult)>;

// The queue into the network thread. Clients keep it, not the thread, so a
// request made after the network has shut down fails cleanly instead of
// reaching freed memory.
class NetworkInbox {
 public:
  virtual ~NetworkInbox() = default;
  // Queues the request. On failure (the request cannot be expressed, or the
  // network has shut down) done runs at once on the calling thread.
  virtual void submit(const HttpRequest& request, TransferCompletion done) = 0;
};

class CurlNetwork {
 public:
  explicit CurlNetwork(curl::TransferLimits limits = {});
  // Stops the thread and joins it. Every transfer still queued or running
  // completes with an error text; none is left waiting forever.
  ~CurlNetwork();
  CurlNetwork(const CurlNetwork&) = delete;
  CurlNetwork& operator=(const CurlNetwork&) = delete;

  [[nodiscard]] std::shared_ptr<NetworkInbox> inbox() const;

  // The text a transfer fails with when the network shuts down under it.
  static constexpr const char* kShutDownText = "the network facility has shut down";
  // The text every request fails with when libcurl could not be set up.
  static constexpr const char* kUnavailableText =
      "the network facility is not available (libcurl failed to start)";

 private:
  struct State;
  void run();

  std::shared_ptr<State> state_;
  std::jthread thread_;
};

}  // namespace gbx::platform
