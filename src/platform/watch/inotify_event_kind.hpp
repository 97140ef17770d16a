#pragma once
// How inotify's event bits map onto the facility's change kinds.
#include <cstdint>
#include <optional>

#include "platform/watch/folder_watcher.hpp"

namespace gbx::platform {

// The events a folder watch asks the kernel for.
[[nodiscard]] std::uint32_t inotify_watch_mask();

// The kind for one event's mask, or nullopt for bookkeeping events that carry no
// change (a watch being removed, the queue overflow marker).
[[nodiscard]] std::optional<ChangeKind> change_kind_for(std::uint32_t mask);

}  // namespace gbx::platform
