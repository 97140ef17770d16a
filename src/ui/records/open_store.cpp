/*
 * Turns the store's error results into exceptions, so that callers can await an open or a save
 * without checking a result.
 */
#include "ui/records/open_store.hpp"

#include <stdexcept>

namespace gbx::ui {

core::Task<std::shared_ptr<platform::JsonFileStore>> openStoreOrThrow(core::EventLoop& loop,
                                                                      core::WorkerPool& pool,
                                                                      std::filesystem::path dataDir,
                                                                      std::string fileName) {
  auto opened = co_await platform::JsonFileStore::open(loop, pool, std::move(dataDir), std::move(fileName));
  if (!opened) {
    throw std::runtime_error(opened.error());
  }
  co_return std::move(*opened);
}

// The store is taken by reference and used across the await, so the caller must keep it alive
// until the task ends, as saveKey does with its shared pointer.
core::Task<void> saveOrThrow(platform::JsonFileStore& store) {
  auto saved = co_await store.save();
  if (!saved) {
    throw std::runtime_error(saved.error());
  }
}

}  // namespace gbx::ui
