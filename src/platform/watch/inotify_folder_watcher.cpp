#include "platform/watch/inotify_folder_watcher.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "core/errno_text.hpp"
#include "platform/watch/inotify_event_kind.hpp"

namespace gbx::platform {
namespace {

// Large enough for hundreds of events per read; the kernel needs at least one
// event with the longest name.
constexpr std::size_t kReadBufferSize = std::size_t{64} * 1024;

}  // namespace

std::expected<std::unique_ptr<FolderWatcher>, std::string> createFolderWatcher(WatchCallback callback) {
  return InotifyFolderWatcher::create(std::move(callback));
}

std::expected<std::unique_ptr<FolderWatcher>, std::string> InotifyFolderWatcher::create(
    WatchCallback callback) {
  core::UniqueFd inotify(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (!inotify.valid()) {
    const int err = errno;
    if (err == EMFILE) {
      return std::unexpected(
          std::string("cannot create an inotify watcher: the limit on inotify instances is reached "
                      "(fs.inotify.max_user_instances)"));
    }
    return std::unexpected("cannot create an inotify watcher: " + core::errnoText(err));
  }
  core::UniqueFd wake(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  if (!wake.valid()) {
    return std::unexpected("cannot create an inotify watcher: " + core::errnoText(errno));
  }
  try {
    return std::unique_ptr<FolderWatcher>(std::make_unique<InotifyFolderWatcher>(
        Key{}, std::move(inotify), std::move(wake), std::move(callback)));
  } catch (const std::system_error& e) {
    return std::unexpected(std::string("cannot start the inotify delivery thread: ") + e.what());
  }
}

InotifyFolderWatcher::InotifyFolderWatcher(Key /*key*/, core::UniqueFd inotify, core::UniqueFd wake,
                                           WatchCallback callback)
    : inotify_(std::move(inotify)),
      wake_(std::move(wake)),
      callback_(std::move(callback)),
      thread_([this] { deliverUntilWoken(); }) {}

InotifyFolderWatcher::~InotifyFolderWatcher() {
  const std::uint64_t one = 1;
  // An eventfd write of 8 bytes cannot be partial; if it failed the thread would
  // never wake, so retry on interruption.
  while (::write(wake_.get(), &one, sizeof one) < 0 && errno == EINTR) {
  }
  thread_.join();
}

std::expected<void, std::string> InotifyFolderWatcher::watchFolder(const std::filesystem::path& folder) {
  // Held across the registration so the delivery thread cannot see an event for
  // the new watch before its folder is recorded.
  std::lock_guard lock(mutex_);
  const int wd = ::inotify_add_watch(inotify_.get(), folder.c_str(), inotify_watch_mask());
  if (wd < 0) {
    const int err = errno;
    const std::string reason = err == ENOSPC
                                   ? "the limit on inotify watches is reached (fs.inotify.max_user_watches)"
                                   : core::errnoText(err);
    return std::unexpected("cannot watch " + folder.string() + ": " + reason);
  }
  folders_.insert_or_assign(wd, folder);
  return {};
}

void InotifyFolderWatcher::deliverUntilWoken() {
  std::array<pollfd, 2> fds{pollfd{inotify_.get(), POLLIN, 0}, pollfd{wake_.get(), POLLIN, 0}};
  while (true) {
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) {
        continue;
      }
      deliver(WatchError{"waiting for inotify events failed: " + core::errnoText(errno)});
      return;
    }
    if (fds[1].revents != 0) {
      return;
    }
    if ((fds[0].revents & POLLIN) != 0) {
      if (!readBatch()) {
        return;
      }
    } else if (fds[0].revents != 0) {
      deliver(WatchError{"the inotify descriptor failed"});
      return;
    }
  }
}

bool InotifyFolderWatcher::readBatch() {
  alignas(inotify_event) std::array<char, kReadBufferSize> buffer{};
  const ssize_t length = ::read(inotify_.get(), buffer.data(), buffer.size());
  if (length < 0) {
    if (errno == EAGAIN || errno == EINTR) {
      return true;
    }
    deliver(WatchError{"reading inotify events failed: " + core::errnoText(errno)});
    return false;
  }
  std::size_t offset = 0;
  while (offset + sizeof(inotify_event) <= static_cast<std::size_t>(length)) {
    inotify_event event{};
    std::memcpy(&event, buffer.data() + offset, sizeof event);
    const char* name = buffer.data() + offset + sizeof(inotify_event);
    // The name is NUL-padded to its recorded length.
    dispatch(event, std::string_view(name, event.len == 0 ? 0 : ::strnlen(name, event.len)));
    offset += sizeof(inotify_event) + event.len;
  }
  return true;
}

void InotifyFolderWatcher::deliver(WatchItem item) {
  try {
    callback_(std::move(item));
  } catch (...) {
    // The receiver's failure to take an item is its own; delivery goes on.
  }
}

void InotifyFolderWatcher::dispatch(const inotify_event& event, std::string_view name) {
  if ((event.mask & IN_Q_OVERFLOW) != 0) {
    deliver(WatchError{"the inotify event queue overflowed; some changes were missed"});
    return;
  }
  std::filesystem::path path;
  {
    std::lock_guard lock(mutex_);
    auto it = folders_.find(event.wd);
    if (it == folders_.end()) {
      return;
    }
    if ((event.mask & IN_IGNORED) != 0) {
      folders_.erase(it);
      return;
    }
    path = name.empty() ? it->second : it->second / name;
  }
  if (auto kind = change_kind_for(event.mask)) {
    deliver(ChangeNotification{*kind, {std::move(path)}});
  }
}

}  // namespace gbx::platform
