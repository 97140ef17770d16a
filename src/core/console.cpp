#include "core/console.hpp"

#include <string>

namespace gbx::core {

void Console::line(std::string_view text, const OrderedJson& data) {
  std::string out = "[glimmerbox] ";
  out.append(text);
  if (!data.is_null()) {
    out.push_back(' ');
    // Outside text (paths, service answers) may carry invalid UTF-8; it is replaced, never thrown on.
    out.append(data.dump(-1, ' ', false, OrderedJson::error_handler_t::replace));
  }
  out.push_back('\n');
  // One write per line, so lines stay whole.
  out_.write(out.data(), static_cast<std::streamsize>(out.size()));
  out_.flush();
}

}  // namespace gbx::core
