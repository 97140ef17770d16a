#include "ui/controller/context/queue_book.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace gbx::ui {

void QueueBook::addToQueue(const std::vector<std::string>& paths) {
  if (paths.empty()) {
    return;
  }
  const std::int64_t now = loop_.now();
  for (const std::string& path : paths) {
    queuedAt_.try_emplace(path, now);
  }
  // Computed from the state as it is when applied, so overlapping scans and
  // events never lose an entry.
  store_.setState([&paths](AppState& state) {
    std::unordered_set<std::string> queued(state.backlogPaths.begin(), state.backlogPaths.end());
    for (const std::string& path : paths) {
      if (queued.insert(path).second) {
        state.backlogPaths.push_back(path);
      }
    }
    std::erase_if(state.backlogSelected, [&queued](const std::string& p) { return !queued.contains(p); });
  });
}

void QueueBook::removeFromQueue(const std::vector<std::string>& paths) {
  if (paths.empty()) {
    return;
  }
  for (const std::string& path : paths) {
    queuedAt_.erase(path);
    modifiedTimeCache_.erase(path);
  }
  const std::unordered_set<std::string> leaving(paths.begin(), paths.end());
  store_.setState([&leaving](AppState& state) {
    const auto leaves = [&leaving](const std::string& p) { return leaving.contains(p); };
    std::erase_if(state.backlogPaths, leaves);
    std::erase_if(state.backlogSelected, leaves);
  });
  if (onLeave_) {
    onLeave_(paths);
  }
}

std::optional<std::int64_t> QueueBook::queuedAt(const std::string& path) const {
  const auto it = queuedAt_.find(path);
  return it == queuedAt_.end() ? std::nullopt : std::optional(it->second);
}

std::optional<double> QueueBook::modifiedTime(const std::string& path) const {
  const auto it = modifiedTimeCache_.find(path);
  return it == modifiedTimeCache_.end() ? std::nullopt : std::optional(it->second);
}

std::optional<double> QueueBook::rememberModifiedTime(const std::string& path, const Json& answer) {
  if (!answer.is_number()) {
    return std::nullopt;
  }
  // A stamp no date can show (beyond 100 million days either side of 1970, set
  // by hand) counts as unknown, like a missing one: the item is labelled by when
  // it was queued.
  constexpr double kLatestDateMs = 8.64e15;
  const double ms = answer.get<double>();
  if (!std::isfinite(ms) || std::fabs(ms) > kLatestDateMs) {
    return std::nullopt;
  }
  modifiedTimeCache_[path] = ms;
  return ms;
}

}  // namespace gbx::ui
