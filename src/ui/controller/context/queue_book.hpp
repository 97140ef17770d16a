#pragma once
// The review queue's two state operations, and the bookkeeping kept beside the
// state for as long as the page lives: when each path entered the queue and the
// modification times the host reported for queued files.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/event_loop.hpp"
#include "core/json.hpp"
#include "ui/controller/view/app_state.hpp"
#include "ui/controller/view/store.hpp"

namespace gbx::ui {

class QueueBook {
 public:
  QueueBook(Store<AppState>& store, const core::EventLoop& loop) : store_(store), loop_(loop) {}

  // Appends the paths the queue does not hold yet, in their order (paths are
  // compared as exact strings). A path gets its queuedAt when it enters; one
  // already queued keeps its first. Which entries are ticked does not change.
  void addToQueue(const std::vector<std::string>& paths);

  // Takes the paths out of the queue and out of the ticked entries, and forgets
  // their queuedAt and cached modification time.
  void removeFromQueue(const std::vector<std::string>& paths);

  // Told of the paths each removeFromQueue takes out (after the state change).
  void onLeave(std::function<void(const std::vector<std::string>&)> handler) {
    onLeave_ = std::move(handler);
  }

  // When the path last entered the queue (ms since the Unix epoch), if queued.
  [[nodiscard]] std::optional<std::int64_t> queuedAt(const std::string& path) const;

  // The modification time (ms) cached for the path, if any.
  [[nodiscard]] std::optional<double> modifiedTime(const std::string& path) const;

  // Caches the host's answer for a path's modification time when it is a number
  // a date can show; returns it, or nullopt (nothing cached) for any other answer.
  std::optional<double> rememberModifiedTime(const std::string& path, const Json& answer);

 private:
  Store<AppState>& store_;
  const core::EventLoop& loop_;
  std::unordered_map<std::string, std::int64_t> queuedAt_;
  std::unordered_map<std::string, double> modifiedTimeCache_;
  std::function<void(const std::vector<std::string>&)> onLeave_;
};

}  // namespace gbx::ui
