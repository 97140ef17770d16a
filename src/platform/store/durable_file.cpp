/*
 * Reads and replaces whole files with POSIX calls, so that an interrupted replacement leaves the
 * old content under the file's name. New content goes to a temporary file in the same folder, is
 * flushed, and is then renamed over the target. The temporary name ends in the process id, by
 * which removeStaleTemporaries() tells the leftovers of ended processes from files still in use.
 * Failures come back as text, but cleaning up and flushing the folder are best effort.
 */
#include "platform/store/durable_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <system_error>

#include "core/unique_fd.hpp"

namespace gbx::platform {
namespace {

using core::UniqueFd;

std::string failure(std::string_view what, const std::filesystem::path& path, int error) {
  return std::string(what) + " " + path.string() + ": " + std::generic_category().message(error);
}

std::expected<void, std::string> writeAll(int fd, std::string_view content,
                                          const std::filesystem::path& path) {
  // write() may take fewer bytes than asked, so the view shrinks by what was written and the rest
  // goes in the next round. EINTR means a signal came before anything was written, so the same
  // bytes are tried again.
  while (!content.empty()) {
    const ssize_t written = ::write(fd, content.data(), content.size());
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return std::unexpected(failure("cannot write", path, errno));
    }
    content.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

std::expected<void, std::string> writeAndFlush(const std::filesystem::path& tmp, std::string_view content) {
  // O_TRUNC clears a leftover of the same name, and O_NOFOLLOW makes the open fail when the name
  // is a link. A newly created file is readable and writable by its owner only.
  UniqueFd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd.valid()) {
    return std::unexpected(failure("cannot create", tmp, errno));
  }
  if (auto written = writeAll(fd.get(), content, tmp); !written) {
    return written;
  }
  // The flush must come before the caller's rename; otherwise a power cut could leave the new name
  // in place without its content.
  if (::fsync(fd.get()) != 0) {
    return std::unexpected(failure("cannot flush", tmp, errno));
  }
  // Closed by hand because the error of a close in the destructor could not be returned.
  if (fd.close() != 0) {
    return std::unexpected(failure("cannot close", tmp, errno));
  }
  return {};
}

// Makes the rename itself durable. Some file systems refuse fsync on a folder;
// the new content is in place by then, so that is not reported as a failure.
void flushDirectory(const std::filesystem::path& dir) {
  UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.valid()) {
    ::fsync(fd.get());
  }
}

}  // namespace

// A missing file gives nullopt and an empty one an empty string; readStore() in the JSON store
// depends on telling them from a real read error.
std::expected<std::optional<std::string>, std::string> readFileIfPresent(const std::filesystem::path& file) {
  UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) {
    if (errno == ENOENT || errno == ENOTDIR) {
      return std::optional<std::string>{};
    }
    return std::unexpected(failure("cannot read", file, errno));
  }
  std::string content;
  std::array<char, std::size_t{64} * 1024> buffer{};
  while (true) {
    const ssize_t got = ::read(fd.get(), buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      return std::unexpected(failure("cannot read", file, errno));
    }
    if (got == 0) {
      return std::optional<std::string>{std::move(content)};
    }
    content.append(buffer.data(), static_cast<std::size_t>(got));
  }
}

std::expected<void, std::string> ensureDirectory(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    return std::unexpected("cannot create folder " + dir.string() + ": " + ec.message());
  }
  return {};
}

std::filesystem::path temporaryPathFor(const std::filesystem::path& file) {
  return file.string() + ".tmp-" + std::to_string(::getpid());
}

namespace {

// The process id a temporary name of file carries, when name is one.
std::optional<pid_t> temporaryOwner(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix) || name.size() == prefix.size()) {
    return std::nullopt;
  }
  const std::string_view digits = name.substr(prefix.size());
  pid_t pid = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
  // The whole rest of the name must be a number that fits: for the prefix "s.json.tmp-",
  // "s.json.tmp-123" gives 123 and "s.json.tmp-12x" nothing. Zero and negative numbers are refused
  // because kill() takes them to mean groups of processes.
  if (error != std::errc{} || end != digits.data() + digits.size() || pid <= 0) {
    return std::nullopt;
  }
  return pid;
}

// Signal 0 delivers nothing and only asks whether the process could be signalled. If an ended
// run's id is in use again, its file counts as live and stays for a later clean-up.
bool processRuns(pid_t pid) {
  // EPERM: the process exists but belongs to someone else.
  return ::kill(pid, 0) == 0 || errno == EPERM;
}

}  // namespace

void removeStaleTemporaries(const std::filesystem::path& file) {
  const std::string prefix = file.filename().string() + ".tmp-";
  std::error_code ec;
  // With the error code nothing throws here: a folder that cannot be opened gives no rounds, and a
  // failed step ends the loop.
  for (std::filesystem::directory_iterator it(file.parent_path(), ec), end; !ec && it != end;
       it.increment(ec)) {
    const auto owner = temporaryOwner(it->path().filename().string(), prefix);
    // This process's own name is left alone, since a save may be writing to it.
    if (owner && *owner != ::getpid() && !processRuns(*owner)) {
      ::unlink(it->path().c_str());
    }
  }
}

// Calls for the same file within one process share a temporary name, so they must not overlap;
// JsonFileStore::save() sees to that with its lock.
std::expected<void, std::string> replaceFileDurably(const std::filesystem::path& file,
                                                    std::string_view content) {
  // The temporary file sits beside the target because rename() cannot cross file systems.
  const auto tmp = temporaryPathFor(file);
  auto flushed = writeAndFlush(tmp, content);
  if (flushed && ::rename(tmp.c_str(), file.c_str()) != 0) {
    flushed = std::unexpected(failure("cannot replace", file, errno));
  }
  if (!flushed) {
    ::unlink(tmp.c_str());
    return flushed;
  }
  flushDirectory(file.parent_path());
  return {};
}

std::filesystem::path asidePathFor(const std::filesystem::path& file, std::int64_t stampMs) {
  return file.string() + ".unreadable-" + std::to_string(stampMs);
}

std::expected<void, std::string> keepAside(const std::filesystem::path& file, std::int64_t stampMs) {
  const auto aside = asidePathFor(file, stampMs);
  // ENOENT counts as success: there is no content left to keep.
  if (::rename(file.c_str(), aside.c_str()) != 0 && errno != ENOENT) {
    return std::unexpected(failure("cannot keep aside", file, errno));
  }
  return {};
}

}  // namespace gbx::platform
