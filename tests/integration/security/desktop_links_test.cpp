// Symbolic links on the Desktop, named like screenshots, that point out of the
// screenshot folders (at the user's SSH key): the program never opens what
// they point to, so nothing of it is thumbnailed, previewed or uploaded. The key
// file is watched with inotify, which sees every open and read of it.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>

#include <array>
#include <fstream>

#include "core/unique_fd.hpp"
#include "host/discovery/path_text.hpp"
#include "host/discovery/recent_screenshots.hpp"
#include "integration/controller/controller_rig.hpp"

namespace gbx::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kKey = "-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjEAAAAA\n";

// Opens and reads of one file, as inotify reports them.
class AccessWatch {
 public:
  explicit AccessWatch(const fs::path& file) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (!fd_.valid() || ::inotify_add_watch(fd_.get(), file.c_str(), IN_OPEN | IN_ACCESS) < 0) {
      throw std::runtime_error("cannot watch " + file.string());
    }
  }
  // The number of opens and reads seen so far.
  int events() {
    std::array<char, 4096> buffer{};
    while (true) {
      const ssize_t got = ::read(fd_.get(), buffer.data(), buffer.size());
      if (got <= 0) {
        return seen_;
      }
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
        ++seen_;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
  }

 private:
  core::UniqueFd fd_;
  int seen_ = 0;
};

struct LinkRig : ControllerRig {
  fs::path key = dir / "home/.ssh/id_ed25519";
  std::vector<std::string> links;
  LinkRig() {
    fs::create_directories(key.parent_path());
    std::ofstream(key) << kKey;
    fs::create_directories(desktop);
    const fs::path absolute = desktop / "Screenshot 2025-03-07 at 16.05.00.png";
    const fs::path relative = desktop / "Screen Shot relative.png";
    fs::create_symlink(key, absolute);
    fs::create_symlink("../.ssh/id_ed25519", relative);
    links = {absolute.string(), relative.string()};
    // What the host's listing gives for the Desktop: the links look like screenshots.
    const auto listed = host::list_recent_screenshots({desktop}, {250, 168}, host::FileTime::now());
    if (!listed) {
      throw std::runtime_error(listed.error());
    }
    for (const auto& path : *listed) {
      host.recentScreenshots.push_back(host::path_text(path));
    }
  }
};

std::string urlPath(const std::string& src) {
  return src.substr(std::string("glimmerbox://localhost").size());
}

TEST(DesktopLinks, PointingOutOfTheScreenshotFoldersAreNeverOpenedThumbnailedOrUploaded) {
  LinkRig rig;
  AccessWatch watch(rig.key);
  rig.startSignedIn();
  ASSERT_EQ(rig.state().backlogPaths.size(), 2U);

  // Thumbnails and the preview: at most the empty picture, never the key.
  const auto expectNoKeyAt = [&rig](const std::string& src) {
    const auto image = runTask(rig.loop, rig.images.imageFor(urlPath(src)));
    EXPECT_TRUE(!image || image->bytes.find("OPENSSH") == std::string::npos) << src;
  };
  for (const Json& item : rig.dom.children("backlog-list")) {
    expectNoKeyAt(item["children"][0]["attrs"]["src"]);
  }
  rig.dom.send({{"type", "list-click"},
                {"id", "backlog-list"},
                {"action", ""},
                {"path", rig.links[0]},
                {"tag", "img"}});
  const auto preview = rig.dom.attr("image-preview-image", "src");
  ASSERT_TRUE(preview.has_value());
  expectNoKeyAt(*preview);
  rig.dom.send({{"type", "click"}, {"id", "image-preview-close"}});
  EXPECT_EQ(rig.thumbnailer.made, 0);

  // Uploading the queue, and the watcher announcing the links.
  rig.dom.send({{"type", "click"}, {"id", "backlog-select-all-btn"}});
  rig.dom.send({{"type", "click"}, {"id", "backlog-upload-btn"}});
  rig.settle(3s);
  for (const auto& link : rig.links) {
    rig.host.emitScreenshot(link);
  }
  rig.settle(3s);

  EXPECT_TRUE(rig.uploads().empty());
  for (const auto& link : rig.links) {
    const Json entry = rig.ledgerEntry(link);
    ASSERT_TRUE(entry.is_object()) << link;
    EXPECT_EQ(entry["status"], "failed");
    EXPECT_EQ(entry["lastError"], "path not allowed: " + link);
  }
  EXPECT_EQ(rig.consoleText.str().find("OPENSSH"), std::string::npos);
  EXPECT_EQ(watch.events(), 0) << "the key was opened or read";
}

}  // namespace
}  // namespace gbx::test
