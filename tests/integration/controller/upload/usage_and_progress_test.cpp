// What the dashboard says while uploads happen: the file being sent and its
// place in a queue batch, and the plan's usage asked again after a burst.
#include <gtest/gtest.h>

#include "integration/controller/controller_rig.hpp"

namespace gbx::test {
// Named, not anonymous: the test files of a program are compiled together.
namespace usage_progress_test {

using std::chrono::milliseconds;

// Counts the status requests made so far. The tests take the number after sign-in and look at the
// difference, since starting may ask for the status too.
std::size_t statusRequests(const ControllerRig& rig) {
  return rig.api.requestsTo("/api/subscription/status").size();
}

// Looks at the dashboard twice: while the upload is under way and 700 ms later, when it is over
// and the name must be gone.
TEST(UploadProgress, NamesTheFileBeingSent) {
  ControllerRig rig;
  rig.startSignedIn();
  EXPECT_TRUE(rig.dom.hidden("upload-progress-file"));
  rig.host.emitScreenshot(rig.putOnDesktop("Screenshot 1.png"));
  rig.settle();
  EXPECT_TRUE(rig.dom.visible("upload-progress-file"));
  EXPECT_EQ(rig.dom.text("upload-progress-file"), "Screenshot 1.png");
  EXPECT_EQ(rig.dom.text("upload-progress-label"), "Uploading... 8%") << "the label stays as it was";
  rig.settle(milliseconds(700));
  EXPECT_TRUE(rig.dom.hidden("upload-progress-file")) << "done: the bar says complete";
}

TEST(UploadProgress, AQueueBatchSaysWhichFileOfHowManyIsBeingSent) {
  ControllerRig rig;
  // With automatic sync off, new screenshots collect in the queue, where they can be ticked and
  // sent as one batch.
  rig.setPreferences({{"autoSyncNewScreenshots", false}});
  rig.startSignedIn();
  std::vector<std::string> paths;
  for (const char* name : {"Screenshot A.png", "Screenshot B.png", "Screenshot C.png"}) {
    paths.push_back(rig.putOnDesktop(name));
    rig.host.emitScreenshot(paths.back());
  }
  rig.settle();
  for (const std::string& path : paths) {
    rig.dom.send({{"type", "list-change"}, {"id", "backlog-list"}, {"path", path}, {"checked", true}});
  }
  rig.dom.send({{"type", "click"}, {"id", "backlog-upload-btn"}});
  std::vector<std::string> seen;
  // Each round looks first and then lets 700 ms pass, which ends the current upload and lets the
  // next begin. Looking after the wait would miss the first file.
  for (int i = 0; i < 3; ++i) {
    rig.settle();
    seen.push_back(rig.dom.text("upload-progress-file"));
    rig.settle(milliseconds(700));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"Screenshot A.png (1 of 3)", "Screenshot B.png (2 of 3)",
                                            "Screenshot C.png (3 of 3)"}));
  EXPECT_EQ(rig.uploads().size(), 3U);
  // The position belongs to the batch. Left in place, it would mark a later single upload as part
  // of one.
  EXPECT_FALSE(rig.state().uploadBatchPosition.has_value());
}

TEST(UsageRefresh, ThePlanIsAskedAgainOnceAfterTheLastUploadOfABurst) {
  ControllerRig rig;
  rig.startSignedIn();
  const std::size_t before = statusRequests(rig);
  for (int i = 1; i <= 3; ++i) {
    rig.host.emitScreenshot(rig.putOnDesktop("Screenshot " + std::to_string(i) + ".png"));
    // The uploads end at about 0.7, 1.7 and 2.7 s. A refresh follows within 2 s of the last one,
    // so by now, at 3 s, the first upload would have caused one if the later ones had not put it
    // off.
    rig.settle(milliseconds(1000));
  }
  EXPECT_EQ(rig.uploads().size(), 3U);
  EXPECT_EQ(statusRequests(rig), before) << "the burst has not ended yet";
  rig.settle(milliseconds(2000));
  EXPECT_EQ(statusRequests(rig), before + 1);
  rig.settle(milliseconds(30'000));
  EXPECT_EQ(statusRequests(rig), before + 1) << "nothing more without uploads";
}

TEST(UsageRefresh, IsAskedAtMostOnceEveryTenSeconds) {
  ControllerRig rig;
  rig.startSignedIn();
  const std::size_t before = statusRequests(rig);
  rig.host.emitScreenshot(rig.putOnDesktop("Screenshot 1.png"));
  rig.settle(milliseconds(700 + 2000));
  ASSERT_EQ(statusRequests(rig), before + 1);  // at 2.7 s

  // This upload falls inside the ten seconds, so its refresh is put off and not dropped: it must
  // still come once they are over.
  rig.host.emitScreenshot(rig.putOnDesktop("Screenshot 2.png"));
  rig.settle(milliseconds(700 + 2000));  // 5.4 s: the burst is over, but the last refresh was 2.7 s ago
  EXPECT_EQ(statusRequests(rig), before + 1);
  rig.settle(milliseconds(7300));  // 12.7 s: 10 s after the last one
  EXPECT_EQ(statusRequests(rig), before + 2);
}

TEST(UsageRefresh, TheUsageShownFollowsTheService) {
  ControllerRig rig;
  rig.startSignedIn();
  Json status = defaultSubscriptionStatus();
  // Changed after sign-in, so the new number can reach the state only through the refresh that
  // follows the upload.
  status["subscription"]["screenshots_used"] = 13;
  rig.api.setSubscriptionStatus(status);
  rig.host.emitScreenshot(rig.putOnDesktop("Screenshot 1.png"));
  rig.settle(milliseconds(700 + 2000));
  EXPECT_EQ(rig.state().subscription["screenshots_used"], 13);
}

TEST(UsageRefresh, AFailedUploadAsksNothing) {
  ControllerRig rig;
  rig.startSignedIn();
  const std::size_t before = statusRequests(rig);
  rig.api.scriptAnswer("/api/screenshots", {500, "{}"});
  rig.host.emitScreenshot(rig.putOnDesktop("Screenshot 1.png"));
  // Covers the 2 s after which a successful upload would have asked, and stays below the 24 s of
  // the shortest retry wait, so no second try can succeed and ask after all.
  rig.settle(milliseconds(700 + 5000));
  EXPECT_EQ(statusRequests(rig), before);
}

}  // namespace usage_progress_test
}  // namespace gbx::test
