#pragma once
// How the desktop's thumbnail cache names a file: by its URI (file:// and the
// absolute path, percent-encoded as GLib encodes it for the file managers),
// and each entry by the MD5 of that URI in hex, followed by ".png".
#include <expected>
#include <string>
#include <string_view>

namespace gbx::platform {

// The file URI of an absolute path, after "." and ".." are resolved. Fails with
// a text for a relative path.
[[nodiscard]] std::expected<std::string, std::string> fileUriOf(const std::string& path);

// The name of a cache entry of the file with that URI: 32 hex digits and ".png".
[[nodiscard]] std::string cacheEntryName(std::string_view uri);

}  // namespace gbx::platform
