/*
 * Keeps the start-at-login setting as one file in the autostart folder: turning it on writes the
 * file, turning it off deletes it, and the state is read from the file when asked. The file work
 * runs through the worker pool, with lambdas that capture this, so the object must outlive a
 * pending task.
 */
#include "platform/autostart/xdg_autostart_entry.hpp"

#include <system_error>

#include "platform/autostart/desktop_entry_text.hpp"
#include "platform/store/durable_file.hpp"

namespace gbx::platform {

XdgAutostartEntry::XdgAutostartEntry(core::EventLoop& loop, core::WorkerPool& pool,
                                     const std::filesystem::path& configHome, std::string_view appId,
                                     std::filesystem::path executable)
    : loop_(loop),
      pool_(pool),
      entry_(configHome / "autostart" / (std::string(appId) + ".desktop")),
      executable_(std::move(executable)) {}

core::Task<bool> XdgAutostartEntry::isEnabled() {
  co_return co_await core::runOnWorker(pool_, loop_, [this] { return readEnabled(); });
}

core::Task<std::expected<void, std::string>> XdgAutostartEntry::setEnabled(bool on) {
  co_return co_await core::runOnWorker(pool_, loop_, [this, on] { return on ? write() : remove(); });
}

bool XdgAutostartEntry::readEnabled() const {
  const auto text = readFileIfPresent(entry_);
  // Both layers of the result are tested before the text is used, so an absent or unreadable file
  // counts as off.
  return text && text->has_value() && autostartEntryEnabled(**text);
}

std::expected<void, std::string> XdgAutostartEntry::write() const {
  // Both name the file or folder in their error.
  if (auto folder = ensureDirectory(entry_.parent_path()); !folder) {
    return folder;
  }
  // The whole entry is replaced, so a Hidden=true left in an old one does not survive being turned
  // on.
  return replaceFileDurably(entry_, autostartEntryText(executable_));
}

std::expected<void, std::string> XdgAutostartEntry::remove() const {
  std::error_code error;
  // Removing a file that is not there sets no error, so turning off twice succeeds.
  std::filesystem::remove(entry_, error);
  if (error) {
    return std::unexpected("cannot remove " + entry_.string() + ": " + error.message());
  }
  return {};
}

}  // namespace gbx::platform
