// The program killed in the middle of a burst of uploads and started again over
// the same Desktop and data folder: the backlog scan at start queues every
// screenshot that was not recorded as uploaded, queues none that was, and
// uploads nothing by itself. The first run is "killed" by no longer running
// anything on its loop: what it left on disk is what a kill leaves, since every
// save replaces its file whole.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>

#include "host/discovery/path_text.hpp"
#include "host/discovery/recent_screenshots.hpp"
#include "integration/controller/controller_rig.hpp"

namespace gbx::test {
namespace {

using namespace std::chrono_literals;
using Kind = ProxyFault::Kind;

constexpr int kBurst = 6;

// What the host's listing command would answer for the rig's Desktop now.
void listDesktopAsTheHostDoes(ControllerRig& rig) {
  const auto listed = host::list_recent_screenshots({rig.desktop}, {250, 168}, host::FileTime::now());
  ASSERT_TRUE(listed.has_value()) << listed.error();
  rig.host.recentScreenshots.clear();
  for (const auto& path : *listed) {
    rig.host.recentScreenshots.push_back(host::path_text(path));
  }
}

// Uploads the ledger on disk records.
int recordedUploads(const ControllerRig& rig) {
  std::ifstream in(rig.dataDir / "upload-history.json");
  const Json file = Json::parse(in, nullptr, false);
  int count = 0;
  if (file.is_object() && file.contains("uploadHistory")) {
    for (const auto& entry : file["uploadHistory"]["byPath"]) {
      count += entry.value("status", "") == "uploaded" ? 1 : 0;
    }
  }
  return count;
}

struct KillPoint {
  const char* name;
  // Brings the first run to the moment of the kill, after the burst was announced.
  std::function<void(ControllerRig&)> runUntilKill;
  int recorded;  // uploads recorded in the ledger at the kill
  int keptOnly;  // kept by the service but not yet recorded: the one window left
};

void PrintTo(const KillPoint& p, std::ostream* os) {
  *os << p.name;
}

class KilledMidBurst : public ::testing::TestWithParam<KillPoint> {};

TEST_P(KilledMidBurst, TheNextStartQueuesWhatWasNotUploadedAndNothingThatWas) {
  const KillPoint& point = GetParam();
  TempDir home;
  RigOptions options;
  options.home = home.path();
  options.apiThroughProxy = true;
  std::vector<std::string> paths;
  std::set<std::string> keptByFirst;
  std::unique_ptr<ControllerRig> first = std::make_unique<ControllerRig>(options);
  {
    ControllerRig& rig = *first;
    rig.startSignedIn();
    for (int i = 1; i <= kBurst; ++i) {
      paths.push_back(rig.putOnDesktop("Screenshot " + std::to_string(i) + ".png"));
    }
    for (const auto& path : paths) {
      rig.host.emitScreenshot(path);
    }
    point.runUntilKill(rig);
    // The kill: nothing more runs on the first run's loop. A save already on the
    // disk's way lands whole or not at all either way; wait for it to land.
    ASSERT_TRUE(rig.runUntil([&] { return rig.pool.idle(); }));
    for (const auto& name : rig.api.acceptedUploads()) {
      keptByFirst.insert(name);
    }
  }
  std::set<std::string> recorded;
  for (const auto& path : paths) {
    if (const Json entry = first->ledgerEntry(path); entry.is_object() && entry["status"] == "uploaded") {
      recorded.insert(path);
    }
  }
  EXPECT_EQ(recorded.size(), static_cast<std::size_t>(point.recorded));
  EXPECT_EQ(keptByFirst.size(), static_cast<std::size_t>(point.recorded + point.keptOnly));

  ControllerRig second(RigOptions{.home = home.path()});
  listDesktopAsTheHostDoes(second);
  second.startSignedIn();
  const auto& queued = second.state().backlogPaths;
  const std::set<std::string> queuedSet(queued.begin(), queued.end());
  EXPECT_EQ(queuedSet.size(), queued.size());
  for (const auto& path : paths) {
    EXPECT_EQ(queuedSet.contains(path), !recorded.contains(path)) << path;
  }
  EXPECT_TRUE(second.uploads().empty()) << "the queue waits for the user";
  EXPECT_EQ(second.dom.children("backlog-list").size(), queued.size());

  // The user uploads the queue: every screenshot is then at a service, and only
  // those of the window between "kept" and "recorded" twice.
  second.dom.send({{"type", "click"}, {"id", "backlog-select-all-btn"}});
  second.dom.send({{"type", "click"}, {"id", "backlog-upload-btn"}});
  second.settle(std::chrono::seconds(1 + kBurst));
  second.settle();
  std::map<std::string, int> copies;
  for (const auto& name : keptByFirst) {
    ++copies[name];
  }
  for (const auto& name : second.api.acceptedUploads()) {
    ++copies[name];
  }
  int twice = 0;
  for (int i = 1; i <= kBurst; ++i) {
    const int n = copies["Screenshot " + std::to_string(i) + ".png"];
    EXPECT_GE(n, 1) << "screenshot " << i << " was lost";
    twice += n > 1 ? 1 : 0;
  }
  EXPECT_EQ(twice, point.keptOnly);
  EXPECT_TRUE(second.state().backlogPaths.empty());

  // Let the first run end its own work before it goes, as the test's tidy-up.
  first->apiProxy->releaseHeld();
  first->settle(1s);
}

void holdAll(ControllerRig& rig, Kind kind) {
  rig.apiProxy->script("/api/screenshots", ProxyFault{kind, 0, std::chrono::hours(1)}, kBurst);
}

INSTANTIATE_TEST_SUITE_P(
    Moments, KilledMidBurst,
    ::testing::Values(
        KillPoint{"WhileWaitingToSend", [](ControllerRig& rig) { rig.settle(300ms); }, 0, 0},
        KillPoint{"WhileTheRequestsHang",
                  [](ControllerRig& rig) {
                    holdAll(rig, Kind::HoldRequest);
                    rig.settle();
                    rig.loop.advance(700ms);
                    ASSERT_TRUE(rig.runUntil([&] { return rig.apiProxy->faultsDone() == kBurst; }));
                  },
                  0, 0},
        KillPoint{"HalfwayThroughTheBurst",
                  [](ControllerRig& rig) {
                    rig.apiProxy->script("/api/screenshots", ProxyFault{Kind::HoldRequest, 0, 0ms}, 3);
                    rig.apiProxy->script("/api/screenshots",
                                         ProxyFault{Kind::HoldRequest, 0, std::chrono::hours(1)}, kBurst - 3);
                    rig.settle();
                    rig.loop.advance(700ms);
                    // Three answered and recorded; the other three still on their way.
                    ASSERT_TRUE(rig.runUntil([&] { return recordedUploads(rig) == 3 && rig.pool.idle(); }));
                    EXPECT_EQ(rig.apiHttp.pending, kBurst - 3);
                  },
                  3, 0},
        KillPoint{"AfterTheServiceKeptThemBeforeTheAnswersCame",
                  [](ControllerRig& rig) {
                    holdAll(rig, Kind::HoldAnswer);
                    rig.settle();
                    rig.loop.advance(700ms);
                    ASSERT_TRUE(rig.runUntil([&] { return rig.api.acceptedUploads().size() == kBurst; }));
                  },
                  0, kBurst}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace gbx::test
