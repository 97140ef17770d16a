#include "platform/files/disk_file_access.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>
#include <utility>

#include "core/unique_fd.hpp"

namespace gbx::platform {
namespace {

using core::UniqueFd;

std::unexpected<std::string> failedToRead(const std::string& shown, int error) {
  return std::unexpected("failed to read " + shown + ": " +
                         std::error_code(error, std::generic_category()).message());
}

// The allowed folders as the disk has them, so that a desktop folder that is
// itself a symbolic link still holds its files.
PathScope resolvedScope(const PathScope& scope) {
  std::vector<std::filesystem::path> roots;
  for (const auto& root : scope.roots()) {
    std::error_code ec;
    auto real = std::filesystem::weakly_canonical(root, ec);
    roots.push_back(ec ? root : real);
  }
  return PathScope(std::move(roots));
}

// Where an open descriptor really points, after every symbolic link.
std::expected<std::filesystem::path, int> resolvedPathOf(int fd, const std::filesystem::path& opened) {
  std::error_code ec;
  auto real = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), ec);
  if (!ec) {
    return real;
  }
  real = std::filesystem::canonical(opened, ec);
  if (ec) {
    return std::unexpected(ec.value());
  }
  return real;
}

// An open regular file below the allowed folders, and what fstat said of it.
struct OpenFile {
  UniqueFd fd;
  FileStamp stamp;
};

std::expected<OpenFile, std::string> openScoped(const std::filesystem::path& normal, const std::string& shown,
                                                const PathScope& scope) {
  // A symbolic link that leads out of the allowed folders is refused before its
  // target is even opened: opening alone can have effects (a device, a lock, a
  // watcher of that file). The check after the open below still catches a link
  // changed in between.
  std::error_code resolveError;
  const auto target = std::filesystem::canonical(normal, resolveError);
  if (resolveError) {
    return failedToRead(shown, resolveError.value());
  }
  if (!resolvedScope(scope).allows(target)) {
    return std::unexpected(pathNotAllowed(shown));
  }
  // O_NONBLOCK keeps a pipe from holding the worker while it is opened; it does
  // not change reads from a regular file.
  UniqueFd fd(::open(normal.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (fd.get() < 0) {
    return failedToRead(shown, errno);
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) {
    return failedToRead(shown, errno);
  }
  if (!S_ISREG(info.st_mode)) {
    return std::unexpected("not a regular file: " + shown);
  }
  // A symbolic link below an allowed folder must not open a file elsewhere.
  auto real = resolvedPathOf(fd.get(), normal);
  if (!real) {
    return failedToRead(shown, real.error());
  }
  if (!resolvedScope(scope).allows(*real)) {
    return std::unexpected(pathNotAllowed(shown));
  }
  return OpenFile{std::move(fd), FileStamp{static_cast<std::int64_t>(info.st_mtim.tv_sec),
                                           static_cast<std::uint64_t>(info.st_size)}};
}

std::expected<std::string, std::string> readAll(const OpenFile& file, const std::string& shown) {
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(file.stamp.size));
  std::array<char, std::size_t{1} << 16U> buffer{};
  while (true) {
    const ssize_t n = ::read(file.fd.get(), buffer.data(), buffer.size());
    if (n == 0) {
      return bytes;
    }
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return failedToRead(shown, errno);
    }
    bytes.append(buffer.data(), static_cast<std::size_t>(n));
  }
}

std::expected<StampedBytes, std::string> readScoped(const std::filesystem::path& normal,
                                                    const std::string& shown, const PathScope& scope) {
  auto file = openScoped(normal, shown, scope);
  if (!file) {
    return std::unexpected(std::move(file.error()));
  }
  auto bytes = readAll(*file, shown);
  if (!bytes) {
    return std::unexpected(std::move(bytes.error()));
  }
  return StampedBytes{std::move(*bytes), file->stamp};
}

}  // namespace

std::string pathNotAllowed(const std::string& path) {
  return "path not allowed: " + path;
}

DiskFileAccess::DiskFileAccess(PathScope scope, core::WorkerPool& pool, core::EventLoop& loop)
    : scope_(std::move(scope)), pool_(pool), loop_(loop) {}

core::Task<std::expected<std::string, std::string>> DiskFileAccess::readFile(std::string path) {
  auto read = co_await readStamped(std::move(path));
  if (!read) {
    co_return std::unexpected(std::move(read.error()));
  }
  co_return std::move(read->bytes);
}

core::Task<std::expected<StampedBytes, std::string>> DiskFileAccess::readStamped(std::string path) {
  const auto normal = normaliseAbsolute(path);
  if (!normal || !scope_.allows(*normal)) {
    co_return std::unexpected(pathNotAllowed(path));
  }
  // A named job rather than a temporary in the co_await expression: GCC 12
  // destroys such temporaries twice.
  auto job = [normal = *normal, path, scope = scope_] { return readScoped(normal, path, scope); };
  co_return co_await core::runOnWorker(pool_, loop_, std::move(job));
}

core::Task<std::expected<FileStamp, std::string>> DiskFileAccess::stampOf(std::string path) {
  const auto normal = normaliseAbsolute(path);
  if (!normal || !scope_.allows(*normal)) {
    co_return std::unexpected(pathNotAllowed(path));
  }
  auto job = [normal = *normal, path, scope = scope_]() -> std::expected<FileStamp, std::string> {
    auto file = openScoped(normal, path, scope);
    if (!file) {
      return std::unexpected(std::move(file.error()));
    }
    return file->stamp;
  };
  co_return co_await core::runOnWorker(pool_, loop_, std::move(job));
}

std::expected<std::string, std::string> DiskFileAccess::fileName(const std::string& path) const {
  const auto normal = normaliseAbsolute(path);
  if (!normal || !scope_.allows(*normal)) {
    return std::unexpected(pathNotAllowed(path));
  }
  return normal->filename().string();
}

}  // namespace gbx::platform
