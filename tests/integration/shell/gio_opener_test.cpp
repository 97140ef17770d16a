// The GIO opener against a private desktop setup: a stand-in browser registered
// for https (and for plain files) that records every URL it is started with.
#include "platform/opener/gio_opener.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/virtual_loop.hpp"
#include "host/bridge/bridge.hpp"
#include "host/commands/shell_commands.hpp"
#include "host/state/shared_state.hpp"
#include "support/temp_dir.hpp"
#include "unit/commands/fakes.hpp"

namespace gbx::platform {
namespace {

namespace fs = std::filesystem;

class GioOpenerTest : public ::testing::Test {
 protected:
  // GIO reads the desktop setup once per process, so it is put in place before any test runs.
  static void SetUpTestSuite() {
    home_ = std::make_unique<test::TempDir>();
    const fs::path root = home_->path();
    for (const char* dir : {"data/applications", "sysdata", "config", "sysconfig"}) {
      fs::create_directories(root / dir);
    }
    const fs::path handler = root / "browser.sh";
    // The browser reports each URL through a pipe, so the test can wait for it without polling.
    ASSERT_EQ(mkfifo((root / "opened").c_str(), 0600), 0);
    reports_ =
        open((root / "opened").c_str(), O_RDWR | O_NONBLOCK);  // O_RDWR: no end-of-file between writers
    ASSERT_GE(reports_, 0);
    std::ofstream(handler) << "#!/bin/sh\nprintf '%s\\n' \"$1\" > '" << (root / "opened").string() << "'\n";
    fs::permissions(handler, fs::perms::owner_all);
    std::ofstream(root / "data/applications/gbx-test-browser.desktop")
        << "[Desktop Entry]\nType=Application\nName=Test Browser\nExec=" << handler.string() << " %u\n"
        << "MimeType=x-scheme-handler/https;x-scheme-handler/http;x-scheme-handler/javascript;text/plain;\n";
    std::ofstream(root / "config/mimeapps.list")
        << "[Default Applications]\nx-scheme-handler/https=gbx-test-browser.desktop\n"
        << "x-scheme-handler/http=gbx-test-browser.desktop\nx-scheme-handler/"
           "javascript=gbx-test-browser.desktop\n"
        << "text/plain=gbx-test-browser.desktop\n";
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    setenv("XDG_DATA_DIRS", (root / "sysdata").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    setenv("XDG_CONFIG_DIRS", (root / "sysconfig").c_str(), 1);
    unsetenv("GTK_USE_PORTAL");
  }

  static void TearDownTestSuite() {
    close(reports_);
    home_.reset();
  }

  // The URLs the stand-in browser reported: waits for count of them (up to 20 s),
  // then takes whatever else has already arrived too.
  static std::vector<std::string> openedUrls(std::size_t count) {
    std::string text;
    auto lines = [&] { return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')); };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      const int timeout = lines() >= count ? 0 : static_cast<int>(std::max<std::int64_t>(left.count(), 0));
      pollfd ready{reports_, POLLIN, 0};
      char buffer[512];
      if (poll(&ready, 1, timeout) <= 0) {
        break;
      }
      const ssize_t n = read(reports_, buffer, sizeof buffer);
      if (n <= 0) {
        break;
      }
      text.append(buffer, static_cast<std::size_t>(n));
    }
    std::vector<std::string> urls;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
      urls.push_back(line);
    }
    return urls;
  }

  static inline std::unique_ptr<test::TempDir> home_;
  static inline int reports_ = -1;
  GioOpener opener;
};

TEST_F(GioOpenerTest, OpensAWebAddressWithTheDefaultBrowser) {
  auto opened = opener.open("https://glimmerbox.test/account?tab=plan");
  ASSERT_TRUE(opened.has_value()) << opened.error();
  EXPECT_EQ(openedUrls(1), std::vector<std::string>{"https://glimmerbox.test/account?tab=plan"});
}

TEST_F(GioOpenerTest, RefusedUrlsNeverReachTheSystem) {
  const std::string file = (home_->path() / "notes.txt").string();
  std::ofstream(file) << "private";
  for (const std::string& url : {"file://" + file, file, std::string("javascript:alert(1)"),
                                 std::string("https://ok.test\0file:///etc/passwd", 34)}) {
    auto refused = opener.open(url);
    ASSERT_FALSE(refused.has_value()) << url;
    EXPECT_EQ(refused.error(), "Not allowed to open URL " + url.substr(0, url.find('\0')));
  }
  // One allowed call afterwards: it is the only one the browser ever sees.
  ASSERT_TRUE(opener.open("https://glimmerbox.test/after").has_value());
  EXPECT_EQ(openedUrls(1), std::vector<std::string>{"https://glimmerbox.test/after"});
}

TEST_F(GioOpenerTest, NoHandlerGivesTheSystemsErrorText) {
  // No program handles mailto: in this setup.
  auto result = opener.open("mailto:help@glimmerbox.test");
  ASSERT_FALSE(result.has_value());
  EXPECT_FALSE(result.error().empty());
  EXPECT_FALSE(result.error().starts_with("Not allowed")) << result.error();
  EXPECT_TRUE(openedUrls(0).empty());
}

TEST_F(GioOpenerTest, OpenWebsiteCommandUsesTheRealOpener) {
  core::VirtualLoop loop;
  host::Bridge bridge(loop);
  host::SharedState state;
  test::RecordingApp app;
  host::register_shell_commands(bridge, state, app, opener, "https://glimmerbox.test");
  auto reply = bridge.invoke("open_website");
  ASSERT_TRUE(reply.has_value()) << reply.error();
  EXPECT_TRUE(reply->is_null());
  EXPECT_EQ(openedUrls(1), std::vector<std::string>{"https://glimmerbox.test"});

  // With a website the system cannot open, the command replies with the system's text.
  GioOpener sameOpener;
  host::Bridge other(loop);
  host::register_shell_commands(other, state, app, sameOpener, "mailto:help@glimmerbox.test");
  auto failed = other.invoke("open_website");
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), sameOpener.open("mailto:help@glimmerbox.test").error());
  EXPECT_TRUE(app.exitCodes.empty());
}

}  // namespace
}  // namespace gbx::platform
