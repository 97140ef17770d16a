/*
 * Gives a path's text form from its raw bytes; once a byte is replaced, the text no longer leads
 * back to the file.
 */
#include "host/discovery/path_text.hpp"

#include "core/text.hpp"

namespace gbx::host {

std::string path_text(const std::filesystem::path& path) {
  return core::utf8Lossy(path.native());
}

}  // namespace gbx::host
