#include "platform/store/app_data_dir.hpp"

#include <glib.h>

#include "core/build_config.hpp"

namespace gbx::platform {

std::filesystem::path appDataDir() {
  // GLib follows XDG_DATA_HOME and falls back to ~/.local/share.
  return std::filesystem::path(g_get_user_data_dir()) / std::string(config::kAppId);
}

}  // namespace gbx::platform
