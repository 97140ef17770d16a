// Offline end to end: with every connection to the service's API cut, three
// screenshots saved while the watcher runs wait and the dashboard says so; once
// the connections go through again, all three arrive by themselves (no click,
// no new file) and the counters and the recent uploads show them.
#include <chrono>

#include "e2e/scenarios/scenario_test.hpp"
#include "e2e/scenarios/screenshot_files.hpp"

namespace gbx::test {
namespace {

using namespace std::chrono_literals;

class OfflineTest : public ScenarioTest {
 protected:
  OfflineTest() : ScenarioTest(devservice::Plan::Active, ApiRoute::throughProxy) {}
};

Json recentUploadNames(const WebDriverSession& page) {
  return page.execute(
      "return Array.from(document.querySelectorAll('#recent-uploads-list .recent-upload-name'),"
      " (el) => el.textContent).sort();");
}

TEST_F(OfflineTest, ScreenshotsSavedWhileTheServiceIsCutOffGoOutByThemselvesWhenItIsBack) {
  start();
  signInAsDemo();
  startWatcher();
  // Every upload's connection is cut before the service has the whole request.
  apiProxy().script("/api/screenshots", ProxyFault{ProxyFault::Kind::CutRequest, 0, 0ms}, 1000);

  const std::array<const char*, 3> names{"Screenshot offline 1.png", "Screenshot offline 2.png",
                                         "Screenshot offline 3.png"};
  for (std::size_t i = 0; i < names.size(); ++i) {
    writeScreenshot(desktopFolder(), names[i], 0x2f67d8 + static_cast<std::uint32_t>(i));
  }
  waitForText("upload-state-text", "Offline — 3 screenshots waiting");
  EXPECT_TRUE(shown("upload-state"));
  EXPECT_EQ(textOf("processed-total"), "0");
  EXPECT_TRUE(receivedUploads().empty()) << serviceLog();

  // The service back: the next try (about 30 s after the last failure) gets
  // through, and its success sends the others at once.
  apiProxy().unscript("/api/screenshots");
  page().waitUntil([&] { return textOf("processed-total") == "3"; }, "all three to arrive", 90s);
  waitUntilHidden("upload-state");
  EXPECT_EQ(recentUploadNames(page()), Json::array({names[0], names[1], names[2]}));
  EXPECT_EQ(receivedUploads().size(), 3U) << serviceLog();
  for (const char* name : names) {
    const Json entry = ledgerEntry(desktopFolder() / name);
    EXPECT_EQ(entry.value("status", ""), "uploaded") << entry;
    EXPECT_FALSE(entry.contains("retryAt")) << entry;
  }
}

}  // namespace
}  // namespace gbx::test
