#pragma once
// The program's console: one line per message, "[glimmerbox] " + text, then the
// message's data as JSON when it has any. Lines go to one stream (standard error
// in the program, a string stream in tests). Nothing secret is ever passed here.
#include <ostream>
#include <string_view>

#include "core/json.hpp"

namespace gbx::core {

class Console {
 public:
  explicit Console(std::ostream& out) : out_(out) {}

  // text is written as given after the prefix; data (an object, usually) after a space.
  void line(std::string_view text, const OrderedJson& data = nullptr);

 private:
  std::ostream& out_;
};

}  // namespace gbx::core
