#pragma once
// FileAccess on the local disk, limited to a PathScope.
//
// Failure texts:
//   "path not allowed: <path>"   the path, normalised, is not below an allowed folder,
//                                or (for reads) the file it names resolves, through
//                                symbolic links, to a place outside them; a path that
//                                is refused by its text never reaches the disk
//   "not a regular file: <path>" a folder, a pipe, a device...
//   "failed to read <path>: <system error text>"
#include "core/event_loop.hpp"
#include "core/worker_pool.hpp"
#include "platform/files/file_access.hpp"
#include "platform/scope/path_scope.hpp"

namespace gbx::platform {

class DiskFileAccess final : public FileAccess {
 public:
  DiskFileAccess(PathScope scope, core::WorkerPool& pool, core::EventLoop& loop);

  core::Task<std::expected<std::string, std::string>> readFile(std::string path) override;
  core::Task<std::expected<StampedBytes, std::string>> readStamped(std::string path) override;
  core::Task<std::expected<FileStamp, std::string>> stampOf(std::string path) override;
  [[nodiscard]] std::expected<std::string, std::string> fileName(const std::string& path) const override;

 private:
  PathScope scope_;
  core::WorkerPool& pool_;
  core::EventLoop& loop_;
};

// The refusal text of the file facility.
[[nodiscard]] std::string pathNotAllowed(const std::string& path);

}  // namespace gbx::platform
