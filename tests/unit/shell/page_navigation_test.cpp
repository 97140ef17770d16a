#include "host/shell/page_navigation.hpp"

#include <gtest/gtest.h>

namespace gbx::host {
namespace {

TEST(PageNavigation, StaysOnTheCompiledInPage) {
  EXPECT_TRUE(is_page_navigation_allowed("glimmerbox://localhost/index.html"));
  EXPECT_TRUE(is_page_navigation_allowed("glimmerbox://localhost/index.html#settings"));
  EXPECT_TRUE(is_page_navigation_allowed("glimmerbox://localhost/assets/view.js"));

  for (const char* uri : {"https://glimmerbox.test/", "http://127.0.0.1:47810/api/logs", "file:///etc/passwd",
                          "about:blank", "glimmerbox://auth/callback", "glimmerbox://localhost@evil.test/",
                          "glimmerbox://localhost.evil.test/index.html", "glimmerbox://localhost", "",
                          "data:text/html,<p>x</p>", "javascript:alert(1)"}) {
    EXPECT_FALSE(is_page_navigation_allowed(uri)) << uri;
  }
}

}  // namespace
}  // namespace gbx::host
