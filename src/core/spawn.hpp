#pragma once
// spawn(): the one way to start a Task from a callback without waiting for it.
// An exception that escapes the task goes to the hook (the page-wide
// "unhandled rejection" report in the app), never into the void.
#include <exception>
#include <functional>

#include "core/task.hpp"

namespace gbx::core {

using UnhandledErrorHook = std::function<void(std::exception_ptr)>;

// Runs task now, up to its first wait; it finishes on its own afterwards.
// Without a hook an escaped exception is written to standard error.
void spawn(Task<void> task, UnhandledErrorHook hook = {});

}  // namespace gbx::core
