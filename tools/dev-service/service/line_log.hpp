#pragma once
// Whole lines from many threads to one stream, never interleaved: the dev
// service's console log.
#include <mutex>
#include <ostream>
#include <string>

namespace gbx::devservice {

class LineLog {
 public:
  explicit LineLog(std::ostream& out) : out_(out) {}
  void line(const std::string& text) {
    std::lock_guard lock(mutex_);
    out_ << text << std::endl;
  }

 private:
  std::mutex mutex_;
  std::ostream& out_;
};

}  // namespace gbx::devservice
