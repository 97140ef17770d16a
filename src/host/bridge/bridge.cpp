/*
 * Keeps a table of command handlers, which invoke() calls directly, and a table of listeners,
 * which emit() reaches through the loop. The command table has no lock, so registration must not
 * overlap with calls from another thread. The listener table has its own mutex, which is released
 * before a handler runs.
 */
#include "host/bridge/bridge.hpp"

#include <exception>
#include <map>
#include <mutex>
#include <vector>

namespace gbx::host {

// Shared so that a delivery still waiting in the loop can hold a weak reference and notice that
// the bridge is gone. Ids count up and are not reused, so a late delivery cannot reach a newer
// listener by mistake.
struct Bridge::Listeners {
  std::mutex mutex;
  ListenerId next = 1;
  std::map<ListenerId, std::pair<std::string, EventHandler>> byId;
};

Bridge::Bridge(core::EventLoop& loop) : loop_(loop), listeners_(std::make_shared<Listeners>()) {}

Bridge::~Bridge() = default;

void Bridge::addCommand(std::string name, CommandHandler handler) {
  // A second registration under the same name replaces the first.
  commands_.insert_or_assign(std::move(name), std::move(handler));
}

CommandResult Bridge::invoke(std::string_view name, const Json& args) const {
  auto it = commands_.find(std::string(name));
  if (it == commands_.end()) {
    return std::unexpected("Command " + std::string(name) + " not found");
  }
  // Every call gets exactly one reply: a handler that throws fails with the error's text.
  try {
    return it->second(args);
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  } catch (...) {
    return std::unexpected("command " + std::string(name) + " failed with an unknown error");
  }
}

void Bridge::emit(std::string_view event, Json payload) const {
  std::vector<ListenerId> targets;
  {
    std::lock_guard lock(listeners_->mutex);
    for (const auto& [id, entry] : listeners_->byId) {
      if (entry.first == event) {
        targets.push_back(id);
      }
    }
  }
  if (targets.empty()) {
    return;
  }
  std::weak_ptr<Listeners> weak = listeners_;
  loop_.post([weak, targets = std::move(targets), payload = std::move(payload)] {
    auto listeners = weak.lock();
    if (!listeners) {
      return;
    }
    // A listener that throws does not keep the event from the others; the first
    // failure then goes on to the loop, which reports it.
    std::exception_ptr firstFailure;
    for (ListenerId id : targets) {
      EventHandler handler;
      {
        std::lock_guard lock(listeners->mutex);
        auto it = listeners->byId.find(id);
        if (it == listeners->byId.end()) {
          continue;
        }
        // Copied so that it can be called without the lock: a handler may call listen(),
        // unlisten() or emit(), which take this same mutex, and may remove its own entry while it
        // runs.
        handler = it->second.second;
      }
      try {
        handler(payload);
      } catch (...) {
        if (!firstFailure) {
          firstFailure = std::current_exception();
        }
      }
    }
    if (firstFailure) {
      std::rethrow_exception(firstFailure);
    }
  });
}

ListenerId Bridge::listen(std::string event, EventHandler handler) {
  std::lock_guard lock(listeners_->mutex);
  const ListenerId id = listeners_->next++;
  listeners_->byId.emplace(id, std::pair{std::move(event), std::move(handler)});
  return id;
}

void Bridge::unlisten(ListenerId id) {
  std::lock_guard lock(listeners_->mutex);
  listeners_->byId.erase(id);
}

}  // namespace gbx::host
