#pragma once
// Opens a store for the records, turning a failed open into the exception every
// operation that shares the open then rethrows.
#include <filesystem>
#include <memory>
#include <string>

#include "core/event_loop.hpp"
#include "core/task.hpp"
#include "core/worker_pool.hpp"
#include "platform/store/json_file_store.hpp"

namespace gbx::ui {

core::Task<std::shared_ptr<platform::JsonFileStore>> openStoreOrThrow(core::EventLoop& loop,
                                                                      core::WorkerPool& pool,
                                                                      std::filesystem::path dataDir,
                                                                      std::string fileName);

// Saves the store; a failed save becomes an exception with the store's error text.
core::Task<void> saveOrThrow(platform::JsonFileStore& store);

}  // namespace gbx::ui
