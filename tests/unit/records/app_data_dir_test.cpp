#include "platform/store/app_data_dir.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "core/build_config.hpp"

namespace gbx::platform {
namespace {

// GLib reads the variable once per process; ctest runs each case in its own.
TEST(AppDataDir, IsTheXdgDataFolderNamedByTheAppIdentifier) {
  ASSERT_EQ(::setenv("XDG_DATA_HOME", "/srv/someone/data", 1), 0);
  EXPECT_EQ(appDataDir(), std::filesystem::path("/srv/someone/data") / std::string(config::kAppId));
}

}  // namespace
}  // namespace gbx::platform
