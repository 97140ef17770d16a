// The XDG user directories file (any program of the user can write it): the
// pictures folder it names, which the watcher then watches. A folder it gives
// is always absolute, without a NUL or a trailing separator.
#include "harness/fuzz_input.hpp"
#include "host/discovery/user_dirs.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace gbx;
  const std::filesystem::path home = "/home/ada";
  const std::string_view text = fuzz::asText(data, size);
  for (const char* key : {"XDG_PICTURES_DIR", "XDG_DESKTOP_DIR"}) {
    const auto folder = host::user_dir_from_user_dirs(text, key, home);
    if (!folder) {
      continue;
    }
    fuzz::check(folder->is_absolute(), "a user folder that is not absolute was read");
    fuzz::check(folder->native().find('\0') == std::string::npos, "a user folder holds a NUL");
    fuzz::check(folder->native() == "/" || !folder->native().ends_with('/'),
                "a user folder kept a trailing /");
  }
  return 0;
}
