/*
 * Sets up and tears down a folder watcher whose events are delivered on a thread of its own.
 * create() obtains the inotify instance and the wake eventfd first and hands both to the
 * constructor, which starts the thread as its last step. watchFolder and unwatchFolder keep the
 * map from watch descriptor to folder in step with the kernel, under mutex_. Failures come back as
 * text for the caller, not as exceptions.
 */
#include "platform/watch/inotify_folder_watcher.hpp"

#include <sys/eventfd.h>

#include <cerrno>
#include <system_error>

#include "core/errno_text.hpp"
#include "platform/watch/inotify_event_kind.hpp"

namespace gbx::platform {
std::string inotify_creation_failure(int err) {
  if (err == EMFILE) {
    return "cannot create an inotify watcher: the limit on inotify instances is reached "
           "(fs.inotify.max_user_instances)";
  }
  return "cannot create an inotify watcher: " + core::errnoText(err);
}

std::expected<std::unique_ptr<FolderWatcher>, std::string> createFolderWatcher(WatchCallback callback) {
  return InotifyFolderWatcher::create(std::move(callback));
}

std::expected<std::unique_ptr<FolderWatcher>, std::string> InotifyFolderWatcher::create(
    WatchCallback callback, InotifyCalls calls) {
  core::UniqueFd inotify(calls.init(IN_NONBLOCK | IN_CLOEXEC));
  if (!inotify.valid()) {
    return std::unexpected(inotify_creation_failure(errno));
  }
  core::UniqueFd wake(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  if (!wake.valid()) {
    return std::unexpected("cannot create an inotify watcher: " + core::errnoText(errno));
  }
  // Starting a std::thread throws std::system_error when the system refuses another thread. The
  // members built before it are then destroyed, and the exception becomes an error result here.
  try {
    return std::unique_ptr<FolderWatcher>(std::make_unique<InotifyFolderWatcher>(
        Key{}, std::move(calls), std::move(inotify), std::move(wake), std::move(callback)));
  } catch (const std::system_error& e) {
    return std::unexpected(std::string("cannot start the inotify delivery thread: ") + e.what());
  }
}

InotifyFolderWatcher::InotifyFolderWatcher(Key /*key*/, InotifyCalls calls, core::UniqueFd inotify,
                                           core::UniqueFd wake, WatchCallback callback)
    : calls_(std::move(calls)),
      inotify_(std::move(inotify)),
      wake_(std::move(wake)),
      callback_(std::move(callback)),
      thread_([this] { deliverUntilWoken(); }) {}

InotifyFolderWatcher::~InotifyFolderWatcher() {
  // Set before the wake-up write, so the thread finds the flag already raised when the eventfd
  // wakes it.
  ending_ = true;
  const std::uint64_t one = 1;
  // An eventfd write of 8 bytes cannot be partial; if it failed the thread would
  // never wake, so retry on interruption.
  while (::write(wake_.get(), &one, sizeof one) < 0 && errno == EINTR) {
  }
  // The thread works on this object's members, so it must end before they are destroyed.
  thread_.join();
}

std::expected<void, std::string> InotifyFolderWatcher::watchFolder(const std::filesystem::path& folder) {
  // Held across the registration so the delivery thread cannot see an event for
  // the new watch before its folder is recorded.
  std::lock_guard lock(mutex_);
  const int wd = calls_.addWatch(inotify_.get(), folder.c_str(), inotify_watch_mask());
  if (wd < 0) {
    // Copied at once, because building the message could overwrite errno.
    const int err = errno;
    const std::string reason = err == ENOSPC
                                   ? "the limit on inotify watches is reached (fs.inotify.max_user_watches)"
                                   : core::errnoText(err);
    return std::unexpected("cannot watch " + folder.string() + ": " + reason);
  }
  // inotify returns the existing descriptor when the same folder is added again, so watching it
  // twice keeps one entry, with the path given last.
  folders_.insert_or_assign(wd, folder);
  return {};
}

void InotifyFolderWatcher::unwatchFolder(const std::filesystem::path& folder) {
  std::lock_guard lock(mutex_);
  // Paths are compared as written, without resolving links, so only the spelling recorded by
  // watchFolder matches.
  std::erase_if(folders_, [&](const auto& entry) {
    if (entry.second != folder) {
      return false;
    }
    // Fails harmlessly when the kernel has already ended the watch (the folder is gone).
    calls_.removeWatch(inotify_.get(), entry.first);
    return true;
  });
}

}  // namespace gbx::platform
