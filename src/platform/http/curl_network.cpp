#include "platform/http/curl_network.hpp"

#include <climits>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace gbx::platform {
namespace {

// While transfers run the thread looks at least this often; libcurl's own timers
// (stall limits, connect timeouts) shorten the wait further.
constexpr int kBusyWaitMs = 1000;
// With nothing to do it sleeps until a submission or the shutdown wakes it.
constexpr int kIdleWaitMs = INT_MAX;

struct Queued {
  std::unique_ptr<curl::Transfer> transfer;
  TransferCompletion done;
};

}  // namespace

struct CurlNetwork::State final : NetworkInbox {
  // Kept by the state, which clients may hold longer than the network itself, so
  // libcurl stays initialised for as long as any handle of it exists.
  curl::GlobalInit global;
  curl::TransferLimits limits;
  curl::MultiHandle multi;
  std::mutex mutex;
  std::vector<Queued> queued;  // guarded by mutex
  bool closed = false;         // guarded by mutex
  std::string closedText = kShutDownText;

  void submit(const HttpRequest& request, TransferCompletion done) override {
    if (isClosed()) {
      done(std::unexpected(closedText));
      return;
    }
    auto transfer = curl::Transfer::create(request, limits);
    if (!transfer) {
      done(std::unexpected(transfer.error()));
      return;
    }
    {
      std::lock_guard lock(mutex);
      if (!closed) {
        queued.push_back({std::move(*transfer), std::move(done)});
        curl_multi_wakeup(multi.get());
        return;
      }
    }
    done(std::unexpected(closedText));
  }

  bool isClosed() {
    std::lock_guard lock(mutex);
    return closed;
  }
};

CurlNetwork::CurlNetwork(curl::TransferLimits limits) : state_(std::make_shared<State>()) {
  state_->limits = limits;
  if (state_->global.ok()) {
    state_->multi.reset(curl_multi_init());
  }
  if (!state_->multi) {
    // Without libcurl nothing can be sent; every request says so.
    state_->closed = true;
    state_->closedText = kUnavailableText;
    return;
  }
  thread_ = std::jthread([this] { run(); });
}

CurlNetwork::~CurlNetwork() {
  {
    std::lock_guard lock(state_->mutex);
    state_->closed = true;
    if (state_->multi) {
      curl_multi_wakeup(state_->multi.get());
    }
  }
  if (thread_.joinable()) {
    thread_.join();
  }
  std::lock_guard lock(state_->mutex);
  state_->multi.reset();
}

std::shared_ptr<NetworkInbox> CurlNetwork::inbox() const {
  return state_;
}

void CurlNetwork::run() {
  CURLM* multi = state_->multi.get();
  std::unordered_map<CURL*, Queued> active;
  auto completeAll = [&](std::vector<Queued>& items) {
    for (Queued& item : items) {
      item.done(std::unexpected(std::string(kShutDownText)));
    }
  };
  while (true) {
    std::vector<Queued> fresh;
    bool closing = false;
    {
      std::lock_guard lock(state_->mutex);
      fresh.swap(state_->queued);
      closing = state_->closed;
    }
    if (closing) {
      completeAll(fresh);
      break;
    }
    for (Queued& item : fresh) {
      CURL* easy = item.transfer->easy();
      if (const CURLMcode added = curl_multi_add_handle(multi, easy); added != CURLM_OK) {
        item.done(std::unexpected(std::string(curl_multi_strerror(added))));
        continue;
      }
      active.emplace(easy, std::move(item));
    }
    int running = 0;
    curl_multi_perform(multi, &running);
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
      if (message->msg != CURLMSG_DONE) {
        continue;
      }
      auto found = active.find(message->easy_handle);
      if (found == active.end()) {
        continue;
      }
      Queued item = std::move(found->second);
      active.erase(found);
      curl_multi_remove_handle(multi, item.transfer->easy());
      item.done(item.transfer->finish(message->data.result));
    }
    curl_multi_poll(multi, nullptr, 0, active.empty() ? kIdleWaitMs : kBusyWaitMs, nullptr);
  }
  std::vector<Queued> unfinished;
  for (auto& [easy, item] : active) {
    curl_multi_remove_handle(multi, easy);
    unfinished.push_back(std::move(item));
  }
  completeAll(unfinished);
}

}  // namespace gbx::platform
