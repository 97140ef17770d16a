// The desktop entry that installs the program and claims glimmerbox: links.
#include <gio/gdesktopappinfo.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace gbx {
namespace {

TEST(DesktopEntry, IsValidAndHandlesTheProgramsLinks) {
  // GIO accepts an entry only when its program is on the PATH, as it is once installed.
  const char* searched = g_getenv("PATH");
  const std::string path = std::string(GBX_DESKTOP_EXE_DIR) + ":" + (searched != nullptr ? searched : "");
  g_setenv("PATH", path.c_str(), TRUE);
  g_autoptr(GDesktopAppInfo) entry = g_desktop_app_info_new_from_filename(GBX_DESKTOP_ENTRY);
  ASSERT_NE(entry, nullptr) << "the entry does not load: " << GBX_DESKTOP_ENTRY;

  std::vector<std::string> types;
  for (const char* const* type = g_app_info_get_supported_types(G_APP_INFO(entry)); type && *type; ++type) {
    types.emplace_back(*type);
  }
  EXPECT_EQ(types, std::vector<std::string>{"x-scheme-handler/glimmerbox"});
  // %u: the link is handed over as one argument, which a running instance receives.
  EXPECT_STREQ(g_app_info_get_commandline(G_APP_INFO(entry)), "glimmerbox-desktop %u");
  EXPECT_TRUE(g_app_info_supports_uris(G_APP_INFO(entry)));
  EXPECT_STREQ(g_app_info_get_name(G_APP_INFO(entry)), "Glimmerbox");
  EXPECT_STREQ(g_app_info_get_description(G_APP_INFO(entry)), "Glimmerbox Desktop Screenshot Uploader");
  EXPECT_FALSE(g_desktop_app_info_get_boolean(entry, "Terminal"));
  EXPECT_FALSE(g_desktop_app_info_get_nodisplay(entry));
}

}  // namespace
}  // namespace gbx
