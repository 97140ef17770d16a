/*
 * Keeps log records in a file of JSON lines and the newest of them in memory. The constructor
 * reads the file back to restore the count and the recent entries. append writes to the file first
 * and changes the memory only when that worked, under the same mutex the readers take.
 */
#include "dev-service/service/log_book.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "core/unique_fd.hpp"
#include "dev-service/service/time_text.hpp"

namespace gbx::devservice {

LogBook::LogBook(std::filesystem::path file) : file_(std::move(file)) {
  std::ifstream in(file_);
  std::string line;
  while (std::getline(in, line)) {
    const Json json = Json::parse(line, nullptr, false);
    // A line that is not a JSON object, such as one cut short, is skipped and not counted.
    if (!json.is_object()) {
      continue;
    }
    ++count_;
    recent_.push_back({json.value("received_at_ms", std::int64_t{0}), json.value("email", ""),
                       json.value("record", Json())});
    // count_ goes on past this limit: after 25 records it is 25, while recent_ holds records 6 to
    // 25.
    if (recent_.size() > kKeptInMemory) {
      recent_.pop_front();
    }
  }
}

std::expected<void, std::string> LogBook::append(LogEntry entry, const std::string& userId) {
  // Without the replace handler, dump() would throw on invalid UTF-8. It escapes line breaks
  // inside strings, so a record stays on one line.
  const std::string line = Json{{"received_at", isoUtc(entry.receivedAtMs)},
                                {"received_at_ms", entry.receivedAtMs},
                                {"user_id", userId},
                                {"email", entry.email},
                                {"record", entry.record}}
                               .dump(-1, ' ', false, Json::error_handler_t::replace) +
                           "\n";
  // Held over both the write and the memory update, so that the two keep the same order.
  std::lock_guard lock(mutex_);
  // One write of a whole line with O_APPEND: lines never interleave.
  core::UniqueFd fd(::open(file_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd.valid()) {
    return std::unexpected("cannot open " + file_.string() + ": " + std::strerror(errno));
  }
  if (::write(fd.get(), line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
    return std::unexpected("cannot write " + file_.string() + ": " + std::strerror(errno));
  }
  ++count_;
  recent_.push_back(std::move(entry));
  if (recent_.size() > kKeptInMemory) {
    recent_.pop_front();
  }
  return {};
}

std::vector<LogEntry> LogBook::newestFirst() const {
  std::lock_guard lock(mutex_);
  return {recent_.rbegin(), recent_.rend()};
}

std::size_t LogBook::count() const {
  std::lock_guard lock(mutex_);
  return count_;
}

}  // namespace gbx::devservice
