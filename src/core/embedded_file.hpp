#pragma once
// A file compiled into the program as bytes (see cmake/EmbedFiles.cmake).
#include <span>
#include <string_view>

namespace gbx::core {

struct EmbeddedFile {
  std::string_view name;  // path relative to its source folder, "/"-separated
  std::span<const unsigned char> bytes;
};

}  // namespace gbx::core
