#pragma once
// Thread-safe observers for watcher tests: a recorder of emitted events, and a
// factory wrapper that counts the watchers the code under test creates,
// registers and destroys. Both are shared by handle, so a thread that outlives
// a test never touches freed memory.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "host/bridge/event_emitter.hpp"
#include "platform/watch/folder_watcher.hpp"

namespace gbx::host::test {

inline constexpr std::chrono::seconds kWaitLimit{10};

// A mutex, a condition and the state they guard; waitUntil gives up after kWaitLimit.
template <typename State>
class Observed {
 public:
  template <typename F>
  auto read(F&& f) {
    std::lock_guard lock(mutex_);
    return f(state_);
  }
  template <typename F>
  void update(F&& f) {
    {
      std::lock_guard lock(mutex_);
      f(state_);
    }
    cv_.notify_all();
  }
  template <typename Pred>
  bool waitUntil(Pred&& pred) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, kWaitLimit, [&] { return pred(state_); });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  State state_;
};

struct EmittedEvent {
  std::string name;
  Json payload;
};

class EventRecorder {
 public:
  [[nodiscard]] EventEmitter emitter() const {
    return [events = events_](std::string_view name, Json payload) {
      events->update([&](auto& list) {
        list.push_back(EmittedEvent{std::string(name), std::move(payload)});
      });
    };
  }
  [[nodiscard]] std::vector<EmittedEvent> events() const {
    return events_->read([](auto& list) { return list; });
  }
  // The "path" of every screenshot-created event, in order.
  [[nodiscard]] std::vector<std::string> paths() const {
    return events_->read([](auto& list) {
      std::vector<std::string> out;
      for (const auto& e : list) {
        out.push_back(e.payload.value("path", ""));
      }
      return out;
    });
  }
  [[nodiscard]] int countOf(const std::filesystem::path& path) const {
    const auto all = paths();
    return static_cast<int>(std::count(all.begin(), all.end(), path.string()));
  }
  bool waitForPath(const std::filesystem::path& path) const {
    return events_->waitUntil([&](auto& list) {
      for (const auto& e : list) {
        if (e.payload.value("path", "") == path.string()) {
          return true;
        }
      }
      return false;
    });
  }

 private:
  std::shared_ptr<Observed<std::vector<EmittedEvent>>> events_ =
      std::make_shared<Observed<std::vector<EmittedEvent>>>();
};

struct WatcherCounts {
  int created = 0;
  int destroyed = 0;
  std::vector<std::filesystem::path> registered;    // every successful registration, in order
  std::vector<std::filesystem::path> unregistered;  // every unwatchFolder call, in order
  platform::WatchCallback lastCallback;             // of the most recently created watcher

  [[nodiscard]] int timesRegistered(const std::filesystem::path& folder) const {
    return static_cast<int>(std::count(registered.begin(), registered.end(), folder));
  }
  [[nodiscard]] int timesUnregistered(const std::filesystem::path& folder) const {
    return static_cast<int>(std::count(unregistered.begin(), unregistered.end(), folder));
  }
};

// Wraps a real (or any) factory and counts what is done with its watchers.
class WatcherProbe {
 public:
  explicit WatcherProbe(platform::FolderWatcherFactory inner = platform::createFolderWatcher)
      : inner_(std::move(inner)) {}

  [[nodiscard]] platform::FolderWatcherFactory factory() const {
    return [counts = counts_, inner = inner_](platform::WatchCallback callback)
               -> std::expected<std::unique_ptr<platform::FolderWatcher>, std::string> {
      auto watcher = inner(callback);
      if (!watcher) {
        return std::unexpected(watcher.error());
      }
      counts->update([&](WatcherCounts& c) {
        ++c.created;
        c.lastCallback = callback;
      });
      return std::unique_ptr<platform::FolderWatcher>(std::make_unique<Counted>(std::move(*watcher), counts));
    };
  }
  [[nodiscard]] WatcherCounts counts() const {
    return counts_->read([](WatcherCounts& c) { return c; });
  }
  bool waitUntilDestroyed(int n) const {
    return counts_->waitUntil([n](WatcherCounts& c) { return c.destroyed >= n; });
  }
  // Until folder has been registered `times` times in all (by any watcher made here).
  bool waitUntilRegistered(const std::filesystem::path& folder, int times = 1) const {
    return counts_->waitUntil([&](WatcherCounts& c) { return c.timesRegistered(folder) >= times; });
  }
  bool waitUntilUnregistered(const std::filesystem::path& folder, int times = 1) const {
    return counts_->waitUntil([&](WatcherCounts& c) { return c.timesUnregistered(folder) >= times; });
  }
  // Delivers an item as if the newest watcher had reported it.
  void inject(platform::WatchItem item) const {
    auto callback = counts_->read([](WatcherCounts& c) { return c.lastCallback; });
    callback(std::move(item));
  }
  bool waitUntilCreated(int n) const {
    return counts_->waitUntil([n](WatcherCounts& c) { return c.created >= n; });
  }

 private:
  using Counts = Observed<WatcherCounts>;

  class Counted final : public platform::FolderWatcher {
   public:
    Counted(std::unique_ptr<platform::FolderWatcher> inner, std::shared_ptr<Counts> counts)
        : inner_(std::move(inner)), counts_(std::move(counts)) {}
    ~Counted() override {
      inner_.reset();
      counts_->update([](WatcherCounts& c) { ++c.destroyed; });
    }
    Counted(const Counted&) = delete;
    Counted& operator=(const Counted&) = delete;
    std::expected<void, std::string> watchFolder(const std::filesystem::path& folder) override {
      auto result = inner_->watchFolder(folder);
      if (result) {
        counts_->update([&](WatcherCounts& c) { c.registered.push_back(folder); });
      }
      return result;
    }
    void unwatchFolder(const std::filesystem::path& folder) override {
      inner_->unwatchFolder(folder);
      counts_->update([&](WatcherCounts& c) { c.unregistered.push_back(folder); });
    }

   private:
    std::unique_ptr<platform::FolderWatcher> inner_;
    std::shared_ptr<Counts> counts_;
  };

  platform::FolderWatcherFactory inner_;
  std::shared_ptr<Counts> counts_ = std::make_shared<Counts>();
};

// Collects error lines instead of writing them to standard error.
class ErrorLines {
 public:
  [[nodiscard]] ErrorLineSink sink() const {
    return [lines = lines_](const std::string& line) {
      lines->update([&](auto& list) { list.push_back(line); });
    };
  }
  [[nodiscard]] std::vector<std::string> lines() const {
    return lines_->read([](auto& list) { return list; });
  }
  bool waitForCount(std::size_t n) const {
    return lines_->waitUntil([n](auto& list) { return list.size() >= n; });
  }

 private:
  std::shared_ptr<Observed<std::vector<std::string>>> lines_ =
      std::make_shared<Observed<std::vector<std::string>>>();
};

}  // namespace gbx::host::test
