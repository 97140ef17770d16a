#include "ui/controller/context/controller_context.hpp"

namespace gbx::ui {

std::string ControllerContext::fileNameOf(const std::string& path) const {
  if (auto name = files.fileName(path)) {
    return std::move(*name);
  }
  const auto cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

}  // namespace gbx::ui
