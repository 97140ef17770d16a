#include <poll.h>
#include <sys/inotify.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

#include "core/errno_text.hpp"
#include "platform/watch/inotify_event_kind.hpp"
#include "platform/watch/inotify_folder_watcher.hpp"

// The delivery thread of InotifyFolderWatcher: waits for kernel events, turns
// them into WatchItems, and starts over with a new inotify instance after a failure.

namespace gbx::platform {
namespace {

using std::chrono::milliseconds;

// Large enough for hundreds of events per read; the kernel needs at least one
// event with the longest name.
constexpr std::size_t kReadBufferSize = std::size_t{64} * 1024;

// While the pause's own wait fails, it sleeps in slices this long.
constexpr milliseconds kPauseSlice{100};

// The folders of the watch map, each once, in order.
std::vector<std::filesystem::path> distinctFolders(
    const std::unordered_map<int, std::filesystem::path>& map) {
  std::vector<std::filesystem::path> folders;
  folders.reserve(map.size());
  for (const auto& [wd, folder] : map) {
    folders.push_back(folder);
  }
  std::ranges::sort(folders);
  folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
  return folders;
}

}  // namespace

void InotifyFolderWatcher::deliverUntilWoken() {
  milliseconds pause = kFirstRestartPause;
  while (true) {
    auto failure = deliverUntilFailure(pause);
    if (!failure) {
      return;
    }
    deliver(WatchError{*failure});
    while (true) {
      if (pauseUnlessWoken(pause)) {
        return;
      }
      pause = std::min(pause * 2, kLongestRestartPause);
      auto restarted = startOver();
      if (restarted) {
        break;
      }
      deliver(WatchError{restarted.error()});
    }
  }
}

std::optional<std::string> InotifyFolderWatcher::deliverUntilFailure(milliseconds& pause) {
  while (true) {
    std::array<pollfd, 2> fds{pollfd{inotify_.get(), POLLIN, 0}, pollfd{wake_.get(), POLLIN, 0}};
    if (calls_.poll(fds.data(), fds.size(), -1) < 0) {
      const int err = errno;
      if (err == EINTR) {
        continue;
      }
      return "waiting for inotify events failed: " + core::errnoText(err);
    }
    if (fds[1].revents != 0) {
      return std::nullopt;
    }
    if ((fds[0].revents & POLLIN) != 0) {
      if (auto failure = readBatch()) {
        return failure;
      }
      pause = kFirstRestartPause;  // this instance works: the next failure starts the pauses afresh
    } else if (fds[0].revents != 0) {
      return std::string("the inotify descriptor failed");
    }
  }
}

std::optional<std::string> InotifyFolderWatcher::readBatch() {
  alignas(inotify_event) std::array<char, kReadBufferSize> buffer{};
  const ssize_t length = calls_.read(inotify_.get(), buffer.data(), buffer.size());
  if (length < 0) {
    const int err = errno;
    if (err == EAGAIN || err == EINTR) {
      return std::nullopt;
    }
    return "reading inotify events failed: " + core::errnoText(err);
  }
  if (length == 0) {
    return std::string("reading inotify events failed: the descriptor gave nothing");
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
  return std::nullopt;
}

bool InotifyFolderWatcher::pauseUnlessWoken(milliseconds pause) {
  const auto deadline = std::chrono::steady_clock::now() + pause;
  while (!ending_) {
    const auto left = std::chrono::ceil<milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      return false;
    }
    pollfd wake{wake_.get(), POLLIN, 0};
    const int ready = calls_.poll(&wake, 1, static_cast<int>(left.count()));
    if (ready >= 0) {
      return ready > 0;
    }
    if (errno != EINTR) {
      // The wait itself failed: sleep in short slices, so the pause is still a pause
      // and the destructor is still heard soon.
      std::this_thread::sleep_for(std::min(left, kPauseSlice));
    }
  }
  return true;
}

std::expected<void, std::string> InotifyFolderWatcher::startOver() {
  core::UniqueFd fresh(calls_.init(IN_NONBLOCK | IN_CLOEXEC));
  if (!fresh.valid()) {
    return std::unexpected(inotify_creation_failure(errno));
  }
  std::vector<std::filesystem::path> watchedAgain;
  std::vector<std::filesystem::path> lost;
  {
    std::lock_guard lock(mutex_);
    std::vector<std::filesystem::path> folders = distinctFolders(folders_);
    folders_.clear();
    inotify_ = std::move(fresh);  // closes the failed instance
    for (auto& folder : folders) {
      const int wd = calls_.addWatch(inotify_.get(), folder.c_str(), inotify_watch_mask());
      if (wd >= 0) {
        folders_.insert_or_assign(wd, folder);
        watchedAgain.push_back(std::move(folder));
      } else {
        lost.push_back(std::move(folder));
      }
    }
  }
  for (auto& folder : watchedAgain) {
    deliver(ChangeNotification{ChangeKind::Other, {std::move(folder)}});
  }
  for (auto& folder : lost) {
    deliver(ChangeNotification{ChangeKind::Removal, {std::move(folder)}});
  }
  return {};
}

void InotifyFolderWatcher::deliver(WatchItem item) {
  try {
    callback_(std::move(item));
  } catch (...) {
    // The receiver's failure to take an item is its own; delivery goes on.
  }
}

void InotifyFolderWatcher::reportFoldersAgain() {
  std::vector<std::filesystem::path> folders;
  {
    std::lock_guard lock(mutex_);
    folders = distinctFolders(folders_);
  }
  for (auto& folder : folders) {
    deliver(ChangeNotification{ChangeKind::Other, {std::move(folder)}});
  }
}

void InotifyFolderWatcher::dispatch(const inotify_event& event, std::string_view name) {
  if ((event.mask & IN_Q_OVERFLOW) != 0) {
    deliver(WatchError{"the inotify event queue overflowed; some changes were missed"});
    reportFoldersAgain();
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
