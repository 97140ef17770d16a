#pragma once
// The bridge between the host and the UI layer: named commands with JSON
// arguments answered synchronously on the main thread, and named events that
// any thread may emit and that reach the listeners subscribed at that moment.
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/event_loop.hpp"
#include "core/json.hpp"

namespace gbx::host {

using CommandResult = std::expected<Json, std::string>;
using CommandHandler = std::function<CommandResult(const Json& args)>;
using EventHandler = std::function<void(const Json& payload)>;
using ListenerId = std::uint64_t;

class Bridge {
 public:
  explicit Bridge(core::EventLoop& loop);
  ~Bridge();
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  // Registers a command under its exact, case-sensitive name (at startup).
  void addCommand(std::string name, CommandHandler handler);

  // Runs a command on the calling (main) thread. An unknown name fails with
  // "Command <name> not found". args reach the handler as given: a command that
  // takes arguments decodes them with Args, which refuses anything but an object;
  // one that takes none ignores them. An exception from the handler becomes the
  // failure reply with its text, so every call gets exactly one reply.
  CommandResult invoke(std::string_view name, const Json& args = Json::object()) const;

  // Broadcasts an event. Safe from any thread: delivery happens on the loop, to
  // the listeners that were subscribed when emit was called and still are. A
  // listener that throws is passed over; once all have had the event, the first
  // failure goes on to the loop, which reports it.
  void emit(std::string_view event, Json payload) const;

  ListenerId listen(std::string event, EventHandler handler);
  void unlisten(ListenerId id);

 private:
  struct Listeners;
  core::EventLoop& loop_;
  std::unordered_map<std::string, CommandHandler> commands_;
  std::shared_ptr<Listeners> listeners_;
};

}  // namespace gbx::host
