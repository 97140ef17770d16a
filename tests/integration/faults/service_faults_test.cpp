// The service misbehaving during uploads: error answers, a token the service
// refuses, connections cut while the request or the answer is on its way,
// answers that stall past the (shortened) low-speed limit or come slowly, and
// the service restarted in the middle of a burst. A failure for now leaves the
// screenshot waiting, and it goes out by itself after its wait; a refusal ends
// it "failed" for good. Only an answer lost after the service stored the file
// sends it twice. The page's clicks are answered while uploads hang.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "integration/controller/controller_rig.hpp"
#include "ui/controller/upload/retry_backoff.hpp"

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
  std::string path = rig.putOnDesktop(name);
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

std::int64_t linesStartingWith(const ControllerRig& rig, const std::string& start) {
  const auto lines = rig.consoleLines();
  return std::ranges::count_if(lines, [&](const std::string& line) { return line.starts_with(start); });
}

const std::string kFailedLine = "[glimmerbox] upload failed ";
const std::string kWaitsLine = "[glimmerbox] upload failed, will try again ";
const std::string kOkLine = "[glimmerbox] upload ok ";

// The errors of the tries that failed for now, by file, from the console.
std::map<std::string, std::vector<std::string>> failuresForNow(const ControllerRig& rig) {
  std::map<std::string, std::vector<std::string>> failures;
  for (const auto& line : rig.consoleLines()) {
    if (line.starts_with(kWaitsLine)) {
      const Json data = Json::parse(line.substr(kWaitsLine.size()));
      failures[data["filePath"].get<std::string>()].push_back(data["error"].get<std::string>());
    }
  }
  return failures;
}

enum class Ending {
  FirstTry,   // the first try goes through
  AfterWait,  // the first try fails for now; the file waits and goes out by itself
  Refused,    // the service refuses it: "failed" for good
};

struct FaultCase {
  const char* name;
  std::function<void(ControllerRig&)> arrange;
  bool hangs = false;  // the upload is still waiting when the click comes
  Ending ending = Ending::FirstTry;
  std::set<std::string> errors;  // the texts the failed try may fail with (one of them)
  int kept = 1;                  // times the service kept the file in the end
};

void PrintTo(const FaultCase& c, std::ostream* os) {
  *os << c.name;
}

class UploadFaults : public ::testing::TestWithParam<FaultCase> {};

// The file has gone out and is recorded and shown as uploaded.
void expectUploaded(ControllerRig& rig, const std::string& path) {
  const Json entry = rig.ledgerEntry(path);
  EXPECT_EQ(entry["status"], "uploaded");
  EXPECT_FALSE(entry.contains("lastError"));
  EXPECT_FALSE(entry.contains("retryAt"));
  EXPECT_FALSE(entry.contains("retryCount"));
  EXPECT_EQ(rig.state().processedTotal, 1);
  EXPECT_EQ(recentNames(rig), std::vector<std::string>{"Screenshot 1.png"});
  EXPECT_EQ(rig.state().waitingUploads, 0);
  EXPECT_FALSE(rig.state().serviceOffline);
  EXPECT_FALSE(rig.controller->pipeline().inFlight(path));
}

TEST_P(UploadFaults, EndUploadedByThemselvesOrRefusedAndTwiceOnlyWhenTheAnswerWasLost) {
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
  const auto keptOf = [&rig] {
    const auto kept = rig.api.acceptedUploads();
    return std::count(kept.begin(), kept.end(), "Screenshot 1.png");
  };
  const Json entry = rig.ledgerEntry(path);
  ASSERT_TRUE(entry.is_object());

  if (fault.ending == Ending::FirstTry) {
    EXPECT_EQ(keptOf(), fault.kept);
    expectUploaded(rig, path);
    EXPECT_EQ(linesStartingWith(rig, kOkLine), 1);
    EXPECT_EQ(rig.notifier.shown.back().second, "Screenshot uploaded successfully.");
    EXPECT_TRUE(rig.reports("upload_failed").empty());
    return;
  }

  EXPECT_EQ(entry["status"], "failed");
  const std::string error = entry.value("lastError", "");
  EXPECT_TRUE(fault.errors.contains(error)) << "failed with: " << error;
  EXPECT_EQ(rig.state().processedTotal, 0);
  EXPECT_TRUE(recentNames(rig).empty());
  EXPECT_TRUE(rig.dom.hidden("upload-progress"));
  EXPECT_FALSE(rig.controller->pipeline().inFlight(path));
  const auto reports = rig.reports("upload_failed");
  ASSERT_EQ(reports.size(), 1U);
  EXPECT_EQ(reports[0]["event_data"]["filePath"], path);

  if (fault.ending == Ending::Refused) {
    EXPECT_EQ(keptOf(), 0);
    EXPECT_FALSE(entry.contains("retryAt"));
    EXPECT_EQ(rig.notifier.shown.back().second, "Screenshot upload failed. Open app for details.");
    EXPECT_TRUE(rig.consoleHas(
        kFailedLine + OrderedJson{{"filePath", path}, {"error", error}, {"source", "watcher"}}.dump()));
    // Not tried again, however long the program waits.
    const auto requests = rig.uploads().size();
    rig.settle(ui::kLongestRetryWait + 1min);
    EXPECT_EQ(rig.uploads().size(), requests);
    EXPECT_EQ(rig.ledgerEntry(path)["status"], "failed");
    EXPECT_EQ(rig.ledgerEntry(path)["lastError"], error);
    EXPECT_EQ(rig.state().waitingUploads, 0);
    EXPECT_EQ(linesStartingWith(rig, kWaitsLine), 0);
    EXPECT_EQ(linesStartingWith(rig, kFailedLine), 1);
    return;
  }

  // Failed for now: it waits, the dashboard says the service is out of reach,
  // and no failure is announced.
  EXPECT_EQ(keptOf(), fault.kept - 1) << "the service kept it before the answer was lost, or not";
  EXPECT_EQ(entry["retryCount"], 0);
  const std::int64_t retryAt = entry["retryAt"].get<std::int64_t>();
  EXPECT_EQ(retryAt, entry["lastAttemptAt"].get<std::int64_t>() + ui::retryWait(0, rig.retryRandom).count());
  EXPECT_TRUE(rig.state().serviceOffline);
  EXPECT_EQ(rig.state().waitingUploads, 1);
  EXPECT_EQ(rig.notifier.shown.back().second,
            "Offline — screenshots will be uploaded when the connection is back.");
  std::string waitsLine =
      kWaitsLine + OrderedJson{{"filePath", path}, {"error", error}, {"source", "watcher"}}.dump();
  waitsLine.pop_back();
  EXPECT_TRUE(rig.consoleHas(waitsLine + ",\"retryAt\":" + std::to_string(retryAt) + "}"));
  EXPECT_EQ(linesStartingWith(rig, kFailedLine), 0) << "no final failure";

  // Not before its time, then by itself: no click, no new event.
  rig.settle(std::chrono::milliseconds(retryAt - rig.loop.now() - 1));
  EXPECT_EQ(rig.ledgerEntry(path)["status"], "failed");
  EXPECT_EQ(linesStartingWith(rig, kOkLine), 0);
  rig.settle(1ms);
  expectUploaded(rig, path);
  EXPECT_EQ(keptOf(), fault.kept);
  EXPECT_LE(rig.uploads().size(), 2U);
  EXPECT_EQ(linesStartingWith(rig, kWaitsLine), 1) << "sent twice: once failed, once through";
  EXPECT_EQ(linesStartingWith(rig, kOkLine), 1);
  EXPECT_EQ(rig.reports("upload_failed").size(), 1U);
  EXPECT_EQ(rig.notifier.shown.back().second, "1 screenshot uploaded.");
}

void scriptProxy(ControllerRig& rig, Kind kind, std::size_t bytes, std::chrono::milliseconds wait) {
  rig.apiProxy->script("/api/screenshots", ProxyFault{kind, bytes, wait});
}

// kept: 2 only where the whole request reached the service and its answer was
// then lost (cut or stalled); that try cannot be told from one the service never
// got, so the file goes out again.
INSTANTIATE_TEST_SUITE_P(
    Service, UploadFaults,
    ::testing::Values(
        FaultCase{"ServerError",
                  [](ControllerRig& rig) {
                    rig.api.scriptAnswer("/api/screenshots", {500, R"({"error":"internal"})"});
                  },
                  false,
                  Ending::AfterWait,
                  {R"(API upload failed (500): {"error":"internal"})"},
                  1},
        FaultCase{"ErrorPageThatIsNotJson",
                  [](ControllerRig& rig) {
                    rig.api.scriptAnswer("/api/screenshots", {502, "<html>Bad Gateway</html>", "text/html"});
                  },
                  false,
                  Ending::AfterWait,
                  {"API upload failed (502): <html>Bad Gateway</html>"},
                  1},
        FaultCase{"RefusedTokenThenRefreshed",
                  [](ControllerRig& rig) {
                    rig.api.scriptAnswer("/api/screenshots", {401, R"({"error":"invalid_token"})"});
                  },
                  false,
                  Ending::FirstTry,
                  {},
                  1},
        FaultCase{"RefusedEvenAfterTheRefresh",
                  [](ControllerRig& rig) {
                    rig.api.scriptAnswer("/api/screenshots", {401, R"({"error":"invalid_token"})"});
                    rig.api.scriptAnswer("/api/screenshots", {403, R"({"error":"forbidden"})"});
                  },
                  false,
                  Ending::Refused,
                  {R"(API upload failed (403): {"error":"forbidden"})"},
                  0},
        FaultCase{"CutWhileTheRequestIsSent",
                  [](ControllerRig& rig) { scriptProxy(rig, Kind::CutRequest, 40, 0ms); }, false,
                  Ending::AfterWait, kCutTexts, 1},
        FaultCase{"CutBeforeAnyAnswer", [](ControllerRig& rig) { scriptProxy(rig, Kind::CutAnswer, 0, 0ms); },
                  false, Ending::AfterWait, kCutTexts, 2},
        FaultCase{"CutInsideTheAnswer",
                  [](ControllerRig& rig) { scriptProxy(rig, Kind::CutAnswer, 20, 0ms); }, false,
                  Ending::AfterWait, kCutTexts, 2},
        FaultCase{"RequestStalledPastTheLimit",
                  [](ControllerRig& rig) { scriptProxy(rig, Kind::HoldRequest, 0, kForever); },
                  true,
                  Ending::AfterWait,
                  {kStallText},
                  1},
        FaultCase{"AnswerStalledPastTheLimit",
                  [](ControllerRig& rig) { scriptProxy(rig, Kind::HoldAnswer, 0, kForever); },
                  true,
                  Ending::AfterWait,
                  {kStallText},
                  2},
        FaultCase{"SlowAnswerWithinTheLimit",
                  [](ControllerRig& rig) { scriptProxy(rig, Kind::HoldAnswer, 0, 600ms); },
                  true,
                  Ending::FirstTry,
                  {},
                  1},
        FaultCase{"AnswerTrickling",
                  [](ControllerRig& rig) { scriptProxy(rig, Kind::TrickleAnswer, 0, 3ms); },
                  false,
                  Ending::FirstTry,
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
// the order the requests arrive in (a scripted error answer may even meet a
// request whose answer the proxy then cuts), so each file is held to the rules
// that hold whatever it met.
TEST(UploadFaults, ABurstThroughMixedFaultsEndsEveryFileUploadedAndTwiceOnlyWhenTheAnswerWasLost) {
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
  // The failed ones go out by themselves: at once after any success, or after
  // their wait.
  rig.settle(ui::kLongestRetryWait);

  std::map<std::string, int> kept;
  for (const auto& name : rig.api.acceptedUploads()) {
    ++kept[name];
  }
  const auto failures = failuresForNow(rig);
  std::size_t failedTries = 0;
  int duplicates = 0;
  for (int i = 1; i <= kFiles; ++i) {
    const std::string& path = paths[i - 1];
    const std::string name = "Screenshot " + std::to_string(i) + ".png";
    const Json entry = rig.ledgerEntry(path);
    ASSERT_TRUE(entry.is_object()) << name;
    EXPECT_EQ(entry["status"], "uploaded") << name;
    EXPECT_FALSE(entry.contains("retryAt")) << name;
    const auto found = failures.find(path);
    const std::vector<std::string> errors =
        found == failures.end() ? std::vector<std::string>{} : found->second;
    failedTries += errors.size();
    // Kept again only after a try whose answer was lost (cut or stalled).
    const auto answerLost = std::ranges::count_if(
        errors, [](const std::string& error) { return kCutTexts.contains(error) || error == kStallText; });
    EXPECT_GE(kept[name], 1) << name;
    EXPECT_LE(kept[name], 1 + answerLost) << name << " kept again without a lost answer";
    duplicates += kept[name] - 1;
    for (const auto& error : errors) {
      EXPECT_TRUE(error.starts_with("API upload failed (50") || kCutTexts.contains(error) ||
                  error == kStallText)
          << name << ": " << error;
    }
  }
  // Besides the cut answer and the stalled one, a burst this size keeps some
  // requests queued at the service until the program has given up on them (its
  // workers are held by kept-alive connections): the service stores those after
  // all, and their files go out again. Each such copy is counted above against a
  // try whose answer was lost; every other file is kept exactly once.
  EXPECT_EQ(rig.api.acceptedUploads().size(), static_cast<std::size_t>(kFiles + duplicates));
  // The cut request, the cut answer and the stall fail whatever request they
  // meet (the two error answers may fall on those same requests).
  EXPECT_GE(failedTries, 3U);
  EXPECT_EQ(rig.state().processedTotal, kFiles);
  EXPECT_EQ(rig.state().waitingUploads, 0);
  EXPECT_FALSE(rig.state().serviceOffline);
  EXPECT_EQ(linesStartingWith(rig, kFailedLine), 0) << "no failure is final";
  // Reported once per file; the reports travel over the same faulty network.
  EXPECT_LE(rig.reports("upload_failed").size(), failures.size());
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
  // The three wait, failed for now; none is final.
  for (const auto& path : {third, fourth, fifth}) {
    EXPECT_EQ(rig.ledgerEntry(path)["status"], "failed") << path;
    EXPECT_TRUE(rig.ledgerEntry(path).contains("retryAt")) << path;
  }
  EXPECT_EQ(rig.state().waitingUploads, 3);
  EXPECT_TRUE(rig.state().serviceOffline);

  rig.api.restart();
  // The first upload that goes through sends the waiting ones at once, without
  // waiting out their time and without their files changing.
  const std::string sixth = announce(rig, "Screenshot 6.png");
  rig.settle(700ms);

  for (const auto& path : {first, second, third, fourth, fifth, sixth}) {
    EXPECT_EQ(rig.ledgerEntry(path)["status"], "uploaded") << path;
  }
  const auto kept = rig.api.acceptedUploads();
  EXPECT_EQ(std::set<std::string>(kept.begin(), kept.end()).size(), kept.size()) << "a file was kept twice";
  EXPECT_EQ(kept.size(), 6U);
  EXPECT_EQ(rig.state().processedTotal, 6);
  EXPECT_EQ(rig.state().waitingUploads, 0);
  EXPECT_FALSE(rig.state().serviceOffline);
  // The three failures were written down as waits (their reports could not
  // reach a service that was down); none was final.
  EXPECT_EQ(failuresForNow(rig).size(), 3U);
  EXPECT_EQ(linesStartingWith(rig, kWaitsLine), 3);
  EXPECT_EQ(linesStartingWith(rig, kFailedLine), 0);
}

}  // namespace
}  // namespace gbx::test
