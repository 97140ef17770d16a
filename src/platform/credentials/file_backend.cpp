/*
 * Keeps secrets as text values in one JSON object on disk. Every operation reads the whole file
 * afresh; a change edits the object in memory and replaces the file through a temporary one, so a
 * reader sees either the old content or the new. The public methods hold the mutex from the read
 * to the write, because the private helpers take no lock themselves. Error texts name files and
 * causes, not values.
 */
#include "platform/credentials/file_backend.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "core/errno_text.hpp"

namespace gbx::platform {
namespace {

std::string failure(const std::string& what, int err) {
  return what + ": " + core::errnoText(err);
}

// Sole owner of a descriptor; a negative number means there is none to close.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  [[nodiscard]] int get() const { return fd_; }
  // Gives up ownership so that the caller can check the result of close without the destructor
  // closing the number again.
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// write may take only part of the data: if 4 of 10 bytes go out, the loop carries on with the
// other 6. An interrupted call is repeated, and a result of 0 counts as failure so the loop cannot
// spin.
bool writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const auto n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

FileBackend::FileBackend(std::filesystem::path file) : file_(std::move(file)) {}

std::expected<Json, std::string> FileBackend::read() const {
  std::ifstream in(file_, std::ios::binary);
  if (!in) {
    // A missing file reads as an empty object, so a first run is not an error.
    if (!std::filesystem::exists(file_)) {
      return Json::object();
    }
    return std::unexpected(file_.filename().string() + " could not be opened");
  }
  std::ostringstream text;
  text << in.rdbuf();
  // The parser's own message quotes the text it stopped at, which may be part of
  // a token: the error names the file only.
  Json object = Json::parse(text.str(), nullptr, false);
  // Parsing without exceptions marks bad input as discarded. An empty file ends here too, as it is
  // not valid JSON.
  if (object.is_discarded() || !object.is_object()) {
    return std::unexpected(file_.filename().string() + " is not a JSON object");
  }
  return object;
}

// Lets a change go ahead when the present file cannot be used: it is renamed, say from a.json to
// a.json.unreadable, and the change starts from an empty object. An earlier file of that name is
// replaced. lookup does not come this way, so reading alone moves nothing.
std::expected<Json, std::string> FileBackend::readForUpdate() {
  auto object = read();
  if (object || !std::filesystem::exists(file_)) {
    return object;
  }
  std::error_code ec;
  std::filesystem::path aside = file_;
  aside += ".unreadable";
  std::filesystem::rename(file_, aside, ec);
  if (ec) {
    return std::unexpected(object.error() + " and could not be moved aside: " + ec.message());
  }
  return Json::object();
}

std::expected<void, std::string> FileBackend::write(const Json& object) const {
  const auto dir = file_.parent_path();
  std::error_code ec;
  // Only a directory made here is narrowed to its owner; an existing one keeps its mode.
  if (!std::filesystem::exists(dir, ec)) {
    std::filesystem::create_directories(dir, ec);
    if (ec) {
      return std::unexpected("could not create " + dir.string() + ": " + ec.message());
    }
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all, ec);
  }
  // The temporary file sits beside the target because rename replaces atomically only within one
  // filesystem. mkstemp writes the chosen name back into tmp, which the later steps use.
  std::string tmp = (dir / (file_.filename().string() + ".XXXXXX")).string();
  // mkstemp creates the file with mode 0600: the secret is never readable by others.
  Fd fd(::mkstemp(tmp.data()));
  if (fd.get() < 0) {
    const int err = errno;
    return std::unexpected(failure("could not create a temporary file in " + dir.string(), err));
  }
  const std::string text = object.dump();
  // The order matters: the data is synced before the rename, so a crash should not leave the real
  // name on unwritten content. The first step to fail skips the rest and leaves its errno for the
  // line below.
  const bool written =
      ::fchmod(fd.get(), S_IRUSR | S_IWUSR) == 0 && writeAll(fd.get(), text) && ::fsync(fd.get()) == 0;
  // The first failure names the reason: the write's, or else the close's. A write
  // that stops without an error code still fails.
  int err = written ? 0 : (errno != 0 ? errno : EIO);
  if (::close(fd.release()) != 0 && err == 0) {
    err = errno;
  }
  if (err != 0) {
    ::unlink(tmp.c_str());
    return std::unexpected(failure("could not write " + file_.filename().string(), err));
  }
  if (::rename(tmp.c_str(), file_.c_str()) != 0) {
    // Saved first, since unlink may overwrite errno.
    const int renameErr = errno;
    ::unlink(tmp.c_str());
    return std::unexpected(failure("could not replace " + file_.filename().string(), renameErr));
  }
  // Make the rename itself durable.
  Fd dirFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // Best effort: the new content is already in place, so a directory that cannot be opened is not
  // reported as a failed write.
  if (dirFd.get() >= 0) {
    ::fsync(dirFd.get());
  }
  return {};
}

std::expected<std::optional<std::string>, SecretBackendError> FileBackend::lookup(const std::string& key) {
  std::lock_guard lock(mutex_);
  auto object = read();
  if (!object) {
    return std::unexpected(SecretBackendError{false, object.error()});
  }
  const auto found = object->find(key);
  if (found == object->end()) {
    return std::nullopt;
  }
  // A number or object under the key is reported as an error rather than passed off as a missing
  // secret.
  if (!found->is_string()) {
    return std::unexpected(
        SecretBackendError{false, file_.filename().string() + " holds a value that is not text"});
  }
  return found->get<std::string>();
}

std::expected<void, SecretBackendError> FileBackend::store(const std::string& key, const std::string& value) {
  // Held across read and write; otherwise two stores at once could each write back an object
  // lacking the other's key.
  std::lock_guard lock(mutex_);
  auto object = readForUpdate();
  if (!object) {
    return std::unexpected(SecretBackendError{false, object.error()});
  }
  (*object)[key] = value;
  if (auto written = write(*object); !written) {
    return std::unexpected(SecretBackendError{false, written.error()});
  }
  return {};
}

std::expected<void, SecretBackendError> FileBackend::clear(const std::string& key) {
  std::lock_guard lock(mutex_);
  auto object = readForUpdate();
  if (!object) {
    return std::unexpected(SecretBackendError{false, object.error()});
  }
  // Nothing to remove counts as success and leaves the file unwritten.
  if (!object->contains(key)) {
    return {};
  }
  object->erase(key);
  // With the last key gone the file itself is deleted, which later reads treat the same as an
  // empty object.
  if (object->empty()) {
    std::error_code ec;
    std::filesystem::remove(file_, ec);
    if (ec) {
      return std::unexpected(
          SecretBackendError{false, "could not remove " + file_.filename().string() + ": " + ec.message()});
    }
    return {};
  }
  if (auto written = write(*object); !written) {
    return std::unexpected(SecretBackendError{false, written.error()});
  }
  return {};
}

}  // namespace gbx::platform
