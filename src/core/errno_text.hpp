#pragma once
// The system's description of an errno value ("No such file or directory"), the
// text every failure message of the program ends with.
#include <string>
#include <system_error>

namespace gbx::core {

[[nodiscard]] inline std::string errnoText(int err) {
  return std::generic_category().message(err);
}

}  // namespace gbx::core
