// A burst of screenshots through an outage: 200 screenshots announced over 2 s,
// the service's API cut off for 60 s from the first second on, then flapping
// (5 s up, 5 s down) for a minute, then up. The whole controller runs over
// real HTTP (the fake API on loopback behind a FaultProxy), the real upload
// history and the real retries, in virtual time: the schedule of the outage is
// kept to the millisecond and the run takes seconds, not minutes.
//
// Each time the service goes down, the first upload on its way has its answer
// cut after the service stored it (the client cannot tell that from a cut
// before): the retry sends it again, the one duplicate the design allows. The
// others meet connections cut before the service has the whole request.
//
// Prints what the service kept: stored, lost, duplicates (and how many of them
// the cut-after-store faults explain), requests, tries, and when the last
// screenshot arrived. Exits 1 when any is lost or a duplicate is unexplained.
#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <map>

#include "integration/controller/controller_rig.hpp"

namespace gbx::test {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr int kScreenshots = 200;
constexpr milliseconds kBurst{2'000};
constexpr milliseconds kDownAt{1'000};
constexpr milliseconds kDownFor{60'000};
constexpr milliseconds kFlapFor{60'000};
constexpr milliseconds kFlapStep{5'000};

class Outage {
 public:
  explicit Outage(ControllerRig& rig) : rig_(rig) {}
  void set(bool down) {
    if (down == down_) {
      return;
    }
    down_ = down;
    // The cut after the store is first in line: any fault carried out in a down
    // period means it met a request.
    if (!down && rig_.apiProxy->faultsDone() > faultsAtDown_) {
      ++cutsAfterStore_;
    }
    faultsAtDown_ = rig_.apiProxy->faultsDone();
    rig_.apiProxy->unscript("/api/screenshots");
    if (down) {
      ++downs_;
      rig_.apiProxy->script("/api/screenshots", {ProxyFault::Kind::CutAnswer, 0, {}}, 1);
      rig_.apiProxy->script("/api/screenshots", {ProxyFault::Kind::CutRequest, 0, {}}, 1'000'000);
    }
  }
  [[nodiscard]] int downs() const { return downs_; }
  [[nodiscard]] int cutsAfterStore() const { return cutsAfterStore_; }

 private:
  ControllerRig& rig_;
  bool down_ = false;
  int downs_ = 0;
  int faultsAtDown_ = 0;
  int cutsAfterStore_ = 0;
};

bool downAt(std::int64_t t) {
  if (t < kDownAt.count()) {
    return false;
  }
  if (t < (kDownAt + kDownFor).count()) {
    return true;
  }
  const std::int64_t flap = t - (kDownAt + kDownFor).count();
  if (flap >= kFlapFor.count()) {
    return false;
  }
  return (flap / kFlapStep.count()) % 2 == 1;  // up first, then down
}

TEST(OutageBench, TwoHundredScreenshotsThroughAnOutageAndFlapping) {
  RigOptions options;
  options.apiThroughProxy = true;
  ControllerRig rig(options);
  rig.startSignedIn();
  Outage outage(rig);
  const auto wallStart = std::chrono::steady_clock::now();
  const std::int64_t start = rig.loop.monotonicMs();
  const auto elapsed = [&] { return rig.loop.monotonicMs() - start; };

  int announced = 0;
  std::int64_t lastArrival = 0;
  std::size_t arrived = 0;
  // Steps of 10 ms: the burst's spacing, and fine enough for the outage's edges.
  while (elapsed() < 2 * 60 * 60 * 1000) {
    const std::int64_t t = elapsed();
    outage.set(downAt(t));
    while (announced < kScreenshots && t >= announced * kBurst.count() / kScreenshots) {
      const std::string path = rig.putOnDesktop("Screenshot " + std::to_string(announced) + ".png");
      rig.host.emitScreenshot(path);
      ++announced;
    }
    rig.settle(milliseconds(10));
    if (const auto kept = rig.api.acceptedUploads().size(); kept != arrived) {
      arrived = kept;
      lastArrival = elapsed();
    }
    if (announced == kScreenshots && t > (kDownAt + kDownFor + kFlapFor).count() &&
        rig.state().waitingUploads == 0 && rig.quiet()) {
      break;
    }
  }
  const auto wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();

  std::map<std::string, int> kept;
  for (const auto& name : rig.api.acceptedUploads()) {
    ++kept[name];
  }
  int lost = 0;
  for (int i = 0; i < kScreenshots; ++i) {
    lost += kept.contains("Screenshot " + std::to_string(i) + ".png") ? 0 : 1;
  }
  int duplicates = 0;
  for (const auto& [name, count] : kept) {
    duplicates += count - 1;
  }
  int uploadedInLedger = 0;
  for (int i = 0; i < kScreenshots; ++i) {
    const Json entry = rig.ledgerEntry((rig.desktop / ("Screenshot " + std::to_string(i) + ".png")).string());
    uploadedInLedger += entry.is_object() && entry.value("status", "") == "uploaded" ? 1 : 0;
  }
  const int cutAfterStore = outage.cutsAfterStore();

  std::cout << "screenshots            " << kScreenshots << "\n"
            << "stored (distinct)      " << kept.size() << "\n"
            << "lost                   " << lost << "\n"
            << "duplicates             " << duplicates << "\n"
            << "down periods           " << outage.downs() << "\n"
            << "answers cut after the store " << cutAfterStore << "\n"
            << "requests to the API    " << rig.uploads().size() << "\n"
            << "faults carried out     " << rig.apiProxy->faultsDone() << "\n"
            << "uploaded in the ledger " << uploadedInLedger << "\n"
            << "last arrival (virtual) " << static_cast<double>(lastArrival) / 1000.0 << " s\n"
            << "wall time              " << wall << " s\n";
  EXPECT_EQ(lost, 0);
  EXPECT_EQ(uploadedInLedger, kScreenshots);
  EXPECT_EQ(duplicates, cutAfterStore) << "every duplicate is a cut after the store, and each such cut one";
}

}  // namespace
}  // namespace gbx::test
