#include "platform/watch/inotify_event_kind.hpp"

#include <sys/inotify.h>

namespace gbx::platform {

std::uint32_t inotify_watch_mask() {
  // Reads, opens and read-only closes are left out: they are noise for a folder
  // watch and would only crowd the kernel's queue. IN_EXCL_UNLINK keeps an
  // unlinked file that is still open from reporting further events.
  return IN_CREATE | IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE |
         IN_DELETE_SELF | IN_MOVE_SELF | IN_EXCL_UNLINK;
}

std::optional<ChangeKind> change_kind_for(std::uint32_t mask) {
  if ((mask & (IN_Q_OVERFLOW | IN_IGNORED)) != 0) {
    return std::nullopt;
  }
  if ((mask & IN_CREATE) != 0) {
    return ChangeKind::Creation;
  }
  // A rename into the folder is a modification of the new name; a finished write
  // is the surest sign that a file's content is complete.
  if ((mask & (IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_TO)) != 0) {
    return ChangeKind::Modification;
  }
  // A rename away leaves nothing at the old name: to the consumer it is a removal.
  if ((mask & (IN_DELETE | IN_MOVED_FROM | IN_DELETE_SELF | IN_MOVE_SELF)) != 0) {
    return ChangeKind::Removal;
  }
  if ((mask & (IN_ACCESS | IN_OPEN | IN_CLOSE_NOWRITE)) != 0) {
    return ChangeKind::Access;
  }
  return ChangeKind::Other;
}

}  // namespace gbx::platform
