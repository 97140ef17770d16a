// The service misbehaving during uploads: error answers, a token the service
// refuses, connections cut while the request or the answer is on its way,
// answers that stall past the (shortened) low-speed limit or come slowly, and
// the service restarted in the middle of a burst. Every screenshot ends
// "uploaded" or "failed" with the text of what happened, none reaches the
// service twice, and the page's clicks are answered while uploads hang.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "integration/controller/controller_rig.hpp"

namespace gbx::test {
namespace {

using namespace std::chrono_literals;
using Kind = ProxyFault::Kind;

// The API behind the fault proxy, with limits short enough to hit in a test:
// a transfer that moves less than 1 byte a second for 1 second is given up.
// libcurl measures the speed over the last few seconds, so a transfer that has
// just sent its request is given up some 6 seconds after its last byte, not 1:
// the stall cases take that long (the real limit, 60 seconds, the same way).
RigOptions faultyNetwork() {
  RigOptions options;
  options.apiThroughProxy = true;
  options.limits.connectTimeout = 2s;
  options.limits.stallTime = 1s;
  return options;
}

std::string announce(ControllerRig& rig, const std::string& name) {
  const std::string path = rig.putOnDesktop(name);
  rig.host.emitScreenshot(path);
  return path;
}

constexpr std::chrono::milliseconds kForever = std::chrono::hours(1);
const std::string kStallText = "Operation too slow. Less than 1 bytes/sec transferred the last 1 seconds";
// What libcurl says when the peer resets the connection; which one depends on
// whether the reset meets it sending or receiving.
const std::set<std::string> kCutTexts = {"Recv failure: Connection reset by peer",
                                         "Send failure: Connection reset by peer",
                                         "Send failure: Broken pipe", "Empty reply from server"};

// The page answers a click at once (no virtual time passes, nothing waits for
// the network), and the dashboard comes back the same way.
void expectClicksAnswered(ControllerRig& rig) {
  rig.dom.send({{"type", "click"}, {"id", "nav-settings-btn"}});
  rig.loop.runUntilIdle();
  EXPECT_TRUE(rig.dom.visible("view-settings"));
  EXPECT_TRUE(rig.dom.hidden("view-dashboard"));
  rig.dom.send({{"type", "click"}, {"id", "nav-dashboard-btn"}});
  rig.loop.runUntilIdle();
  EXPECT_TRUE(rig.dom.visible("view-dashboard"));
}

std::vector<std::string> recentNames(const ControllerRig& rig) {
  std::vector<std::string> names;
  for (const auto& entry : rig.state().recentUploadLog) {
    names.push_back(entry.name);
  }
  return names;
}

struct FaultCase {
  const char* name;
  std::function<void(ControllerRig&)> arrange;
  bool hangs = false;            // the upload is still waiting when the click comes
  std::string status;            // how the screenshot ends
  std::set<std::string> errors;  // the texts it may fail with (one of them)
  int kept = 0;                  // times the service kept the file
};

void PrintTo(const FaultCase& c, std::ostream* os) {
  *os << c.name;
}

class UploadFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(UploadFaults, EndUploadedOrFailedWithWhatHappenedAndNeverTwice) {
  const FaultCase& fault = GetParam();
  ControllerRig rig(faultyNetwork());
  rig.setPreferences({{"notificationsEnabled", true}});
  rig.startSignedIn();
  fault.arrange(rig);
  const std::string path = announce(rig, "Screenshot 1.png");
  rig.settle();
  rig.loop.advance(700ms);  // the wait before sending: the request is now on its way
  if (fault.hangs) {
    // The file is read on a worker; the request goes out once it is.
    ASSERT_TRUE(rig.runUntil([&] { return rig.apiHttp.pending == 1; }));
  }
  expectClicksAnswered(rig);
  EXPECT_TRUE(rig.dom.visible("upload-progress")) << "the bar shows the upload under way";
  rig.settle();

  const Json entry = rig.ledgerEntry(path);
  ASSERT_TRUE(entry.is_object());
  EXPECT_EQ(entry["status"], fault.status);
  const auto kept = rig.api.acceptedUploads();
  EXPECT_EQ(std::count(kept.begin(), kept.end(), "Screenshot 1.png"), fault.kept);
  EXPECT_FALSE(rig.controller->pipeline().inFlight(path));
  if (fault.status == "uploaded") {
    EXPECT_FALSE(entry.contains("lastError"));
    EXPECT_EQ(rig.state().processedTotal, 1);
    EXPECT_EQ(recentNames(rig), std::vector<std::string>{"Screenshot 1.png"});
    EXPECT_EQ(rig.notifier.shown.back().second, "Screenshot uploaded successfully.");
    EXPECT_TRUE(rig.reports("upload_failed").empty());
    return;
  }
  const std::string error = entry.value("lastError", "");
  EXPECT_TRUE(fault.errors.contains(error)) << "failed with: " << error;
  EXPECT_EQ(rig.state().processedTotal, 0);
  EXPECT_TRUE(recentNames(rig).empty());
  EXPECT_TRUE(rig.dom.hidden("upload-progress"));
  EXPECT_EQ(rig.notifier.shown.back().second, "Screenshot upload failed. Open app for details.");
  EXPECT_TRUE(
      rig.consoleHas("[glimmerbox] upload failed " +
                     OrderedJson{{"filePath", path}, {"error", error}, {"source", "watcher"}}.dump()));
  const auto reports = rig.reports("upload_failed");
  ASSERT_EQ(reports.size(), 1U);
  EXPECT_EQ(reports[0]["event_data"]["filePath"], path);
}

void scriptProxy(ControllerRig& rig, Kind kind, std::size_t bytes, std::chrono::milliseconds wait) {
  rig.apiProxy->script("/api/screenshots", ProxyFault{kind, bytes, wait});
}

INSTANTIATE_TEST_SUITE_P(
    Service, UploadFaults,
    ::testing::Values(
        FaultCase{"ServerError",
                  [](ControllerRig& rig) {
                    rig.api.scriptAnswer("/api/screenshots", {500, R"({"error":"internal"})"});
                  },
                  false,
                  "failed",
                  {R"(API upload failed (500): {"error":"internal"})"},
                  0},
        FaultCase{"ErrorPageThatIsNotJson",
                  [](ControllerRig& rig) {
                    rig.api.scriptAnswer("/api/screenshots", {502, "<html>Bad Gateway</html>", "text/html"});
                  },
                  false,
                  "failed",
                  {"API upload failed (502): <html>Bad Gateway</html>"},
                  0},
        FaultCase{"RefusedTokenThenRefreshed",
                  [](ControllerRig& rig) {
                    rig.api.scriptAnswer("/api/screenshots", {401, R"({"error":"invalid_token"})"});
                  },
                  false,
                  "uploaded",
                  {},
                  1},
        FaultCase{"RefusedEvenAfterTheRefresh",
                  [](ControllerRig& rig) {
                    rig.api.scriptAnswer("/api/screenshots", {401, R"({"error":"invalid_token"})"});
                    rig.api.scriptAnswer("/api/screenshots", {403, R"({"error":"forbidden"})"});
                  },
                  false,
                  "failed",
                  {R"(API upload failed (403): {"error":"forbidden"})"},
                  0},
        FaultCase{"CutWhileTheRequestIsSent",
                  [](ControllerRig& rig) { scriptProxy(rig, Kind::CutRequest, 40, 0ms); }, false, "failed",
                  kCutTexts, 0},
        FaultCase{"CutBeforeAnyAnswer", [](ControllerRig& rig) { scriptProxy(rig, Kind::CutAnswer, 0, 0ms); },
                  false, "failed", kCutTexts, 1},
        FaultCase{"CutInsideTheAnswer",
                  [](ControllerRig& rig) { scriptProxy(rig, Kind::CutAnswer, 20, 0ms); }, false, "failed",
                  kCutTexts, 1},
        FaultCase{"RequestStalledPastTheLimit",
                  [](ControllerRig& rig) { scriptProxy(rig, Kind::HoldRequest, 0, kForever); },
                  true,
                  "failed",
                  {kStallText},
                  0},
        FaultCase{"AnswerStalledPastTheLimit",
                  [](ControllerRig& rig) { scriptProxy(rig, Kind::HoldAnswer, 0, kForever); },
                  true,
                  "failed",
                  {kStallText},
                  1},
        FaultCase{"SlowAnswerWithinTheLimit",
                  [](ControllerRig& rig) { scriptProxy(rig, Kind::HoldAnswer, 0, 600ms); },
                  true,
                  "uploaded",
                  {},
                  1},
        FaultCase{"AnswerTrickling",
                  [](ControllerRig& rig) { scriptProxy(rig, Kind::TrickleAnswer, 0, 3ms); },
                  false,
                  "uploaded",
                  {},
                  1}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(UploadFaults, ClicksAreAnsweredWhileABurstOfUploadsHangs) {
  ControllerRig rig(faultyNetwork());
  rig.startSignedIn();
  rig.apiProxy->script("/api/screenshots", ProxyFault{Kind::HoldRequest, 0, std::chrono::hours(1)}, 4);
  std::vector<std::string> paths;
  for (int i = 1; i <= 4; ++i) {
    paths.push_back(announce(rig, "Screenshot " + std::to_string(i) + ".png"));
  }
  rig.settle();
  rig.loop.advance(700ms);
  // The four are read one after another; each is sent as soon as it is ready.
  ASSERT_TRUE(rig.runUntil([&] { return rig.apiProxy->faultsDone() == 4; }));
  for (int round = 0; round < 3; ++round) {
    expectClicksAnswered(rig);
    rig.dom.send({{"type", "change"}, {"id", "auto-sync-toggle"}, {"checked", round % 2 == 1}});
    rig.loop.runUntilIdle();
    EXPECT_EQ(rig.dom.checked("auto-sync-toggle"), round % 2 == 1);
  }
  EXPECT_EQ(rig.apiHttp.pending, 4);
  rig.apiProxy->releaseHeld();
  rig.settle();
  for (const auto& path : paths) {
    EXPECT_EQ(rig.ledgerEntry(path)["status"], "uploaded") << path;
  }
  EXPECT_EQ(rig.api.acceptedUploads().size(), 4U);
  EXPECT_EQ(rig.state().processedTotal, 4);
}

// A burst through every fault at once: which file meets which fault depends on
// the order the requests arrive in, so each file is held to the rules that hold
// whatever it met.
TEST(UploadFaults, ABurstThroughMixedFaultsEndsEveryFileOnceAndConsistently) {
  ControllerRig rig(faultyNetwork());
  rig.startSignedIn();
  rig.api.scriptAnswer("/api/screenshots", {500, R"({"error":"internal"})"});
  rig.api.scriptAnswer("/api/screenshots", {503, R"({"error":"busy"})"});
  rig.apiProxy->script("/api/screenshots", ProxyFault{Kind::CutRequest, 100, 0ms});
  rig.apiProxy->script("/api/screenshots", ProxyFault{Kind::CutAnswer, 0, 0ms});
  rig.apiProxy->script("/api/screenshots", ProxyFault{Kind::HoldAnswer, 0, kForever});
  rig.apiProxy->script("/api/screenshots", ProxyFault{Kind::HoldRequest, 0, 300ms});
  constexpr int kFiles = 12;
  std::vector<std::string> paths;
  for (int i = 1; i <= kFiles; ++i) {
    paths.push_back(announce(rig, "Screenshot " + std::to_string(i) + ".png"));
  }
  rig.settle(700ms);
  rig.settle();

  std::map<std::string, int> kept;
  for (const auto& name : rig.api.acceptedUploads()) {
    ++kept[name];
  }
  int uploaded = 0;
  int failed = 0;
  for (int i = 1; i <= kFiles; ++i) {
    const std::string name = "Screenshot " + std::to_string(i) + ".png";
    const Json entry = rig.ledgerEntry(paths[i - 1]);
    ASSERT_TRUE(entry.is_object()) << name;
    EXPECT_LE(kept[name], 1) << name << " reached the service twice";
    if (entry["status"] == "uploaded") {
      ++uploaded;
      EXPECT_EQ(kept[name], 1) << name;
      continue;
    }
    ++failed;
    EXPECT_EQ(entry["status"], "failed") << name;
    const std::string error = entry.value("lastError", "");
    EXPECT_TRUE(error.starts_with("API upload failed (50") || kCutTexts.contains(error) ||
                error == kStallText)
        << name << ": " << error;
  }
  // The cut request, the cut answer and the stall fail whatever file they meet.
  // How many more fail depends on timing (on a loaded machine a held request can
  // meet the low-speed limit too), so each failure is held to its text above.
  EXPECT_GE(failed, 3);
  EXPECT_EQ(uploaded + failed, kFiles);
  EXPECT_EQ(rig.state().processedTotal, uploaded);
  // Every failure is written to the console; its report travels over the same
  // faulty network, so it may be lost.
  const auto lines = rig.consoleLines();
  EXPECT_EQ(
      std::count_if(lines.begin(), lines.end(),
                    [](const std::string& line) { return line.starts_with("[glimmerbox] upload failed "); }),
      failed);
  EXPECT_LE(rig.reports("upload_failed").size(), static_cast<std::size_t>(failed));
}

TEST(UploadFaults, AServiceRestartedMidBurstLosesNothingAndKeepsNothingTwice) {
  ControllerRig rig(faultyNetwork());
  rig.startSignedIn();
  // Two uploads complete; the connections they used stay open for reuse.
  const std::string first = announce(rig, "Screenshot 1.png");
  const std::string second = announce(rig, "Screenshot 2.png");
  rig.settle(700ms);
  ASSERT_EQ(rig.api.acceptedUploads().size(), 2U);

  // Two more are on their way, held at the proxy, when the service goes down.
  rig.apiProxy->script("/api/screenshots", ProxyFault{Kind::HoldRequest, 0, std::chrono::hours(1)}, 2);
  const std::string third = announce(rig, "Screenshot 3.png");
  const std::string fourth = announce(rig, "Screenshot 4.png");
  rig.settle();
  rig.loop.advance(700ms);
  ASSERT_TRUE(rig.runUntil([&] { return rig.apiProxy->faultsDone() == 2; }));
  rig.api.stop();
  rig.apiProxy->releaseHeld();
  rig.settle();
  // One more while it is down.
  const std::string fifth = announce(rig, "Screenshot 5.png");
  rig.settle(700ms);

  rig.api.restart();
  const std::string sixth = announce(rig, "Screenshot 6.png");
  rig.settle(700ms);
  // The failed ones come back when their files change again.
  for (const auto& path : {third, fourth, fifth}) {
    rig.host.emitScreenshot(path);
  }
  rig.settle(700ms);

  for (const auto& path : {first, second, third, fourth, fifth, sixth}) {
    EXPECT_EQ(rig.ledgerEntry(path)["status"], "uploaded") << path;
  }
  const auto kept = rig.api.acceptedUploads();
  EXPECT_EQ(std::set<std::string>(kept.begin(), kept.end()).size(), kept.size()) << "a file was kept twice";
  EXPECT_EQ(kept.size(), 6U);
  EXPECT_EQ(rig.state().processedTotal, 6);
  // The three failures were written down (their reports could not reach a
  // service that was down).
  const auto lines = rig.consoleLines();
  EXPECT_EQ(
      std::count_if(lines.begin(), lines.end(),
                    [](const std::string& line) { return line.starts_with("[glimmerbox] upload failed "); }),
      3);
}

}  // namespace
}  // namespace gbx::test
