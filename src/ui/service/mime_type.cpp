#include "ui/service/mime_type.hpp"

#include <array>
#include <utility>

namespace gbx::ui {
namespace {

// ASCII folding is enough here: no non-ASCII character lower-cases to one of the
// letters or the dot of these extensions.
bool endsWithIgnoringCase(std::string_view name, std::string_view suffix) {
  if (name.size() < suffix.size()) {
    return false;
  }
  const auto tail = name.substr(name.size() - suffix.size());
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    char c = tail[i];
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
    if (c != suffix[i]) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::string mimeTypeForFileName(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kTypes{{
      {".png", "image/png"},
      {".jpeg", "image/jpeg"},
      {".jpg", "image/jpeg"},
      {".webp", "image/webp"},
  }};
  for (const auto& [suffix, type] : kTypes) {
    if (endsWithIgnoringCase(name, suffix)) {
      return std::string(type);
    }
  }
  return "application/octet-stream";
}

}  // namespace gbx::ui
