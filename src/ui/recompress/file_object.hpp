#pragma once
// A file held in memory on its way to the service: its bytes, its name and its
// MIME type ("" when it has none).
#include <string>

namespace gbx::ui {

struct FileObject {
  std::string bytes;
  std::string name;
  std::string type;
};

}  // namespace gbx::ui
