// Rendering only what changed must leave the page exactly as one full render of
// the same state leaves a freshly loaded page, whatever came before.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "render_fixture.hpp"

namespace gbx::ui {
namespace {

// Draws random changes from a seeded engine, so a failing seed and step can be run again with the
// same standard library.
class RandomStates {
 public:
  explicit RandomStates(unsigned seed) : rng_(seed) {}

  // Changes a random few fields, so that renders range from one patch to many.
  void change(AppState& s) {
    const int fields = pick(1, 4);
    for (int i = 0; i < fields; ++i) {
      // Both bounds are included: 0 to 11 pick the numbered cases and 12 falls to the default,
      // which empties the upload log. A new case needs a higher bound. The same field may be drawn
      // twice.
      changeOne(s, pick(0, 12));
    }
  }

 private:
  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  bool coin() { return pick(0, 1) == 1; }
  template <typename T>
  const T& oneOf(const std::vector<T>& options) {
    return options[static_cast<std::size_t>(pick(0, static_cast<int>(options.size()) - 1))];
  }

  void changeOne(AppState& s, int which) {
    static const std::vector<std::string> kLabels = {"", "Ann Lee", "ann@example.com", "User (abcdef12)"};
    // -3 and 120 lie outside the bar's range and 42.5 needs rounding in the label, so clamping and
    // rounding take part too.
    static const std::vector<double> kProgress = {0, 8, 18, 42, 42.5, 90, 100, -3, 120};
    // The last two lists differ, yet joining them with | gives the same text, which would hide a
    // change.
    static const std::vector<std::vector<std::string>> kDirs = {
        {},
        {"/home/ann/Desktop"},
        {"/home/ann/Desktop", "/home/ann/Pictures/Screenshots"},
        {"/a|b"},
        {"/a", "b"}};
    // No value and 0 are both shown as no sync, so a step between them changes the state but not
    // the text.
    static const std::vector<std::optional<std::int64_t>> kSync = {std::nullopt, 0, 1'741'381'500'000,
                                                                   1'751'400'000'000};
    switch (which) {
      case 0:
        s.isAuthenticated = coin();
        break;
      case 1:
        s.signedInUserLabel = oneOf(kLabels);
        s.googleSignInError = coin() ? "" : "Google sign-in could not start: no browser";
        break;
      case 2:
        s.watcherRunning = coin();
        break;
      case 3:
        s.uploadInProgress = coin();
        break;
      case 4:
        s.uploadProgress = oneOf(kProgress);
        break;
      case 5:
        s.activeView = coin() ? View::Dashboard : View::Settings;
        break;
      case 6:
        s.processedTotal = pick(0, 3);
        break;
      case 7:
        s.lastSyncTs = oneOf(kSync);
        break;
      case 8:
        s.screenshotDirs = oneOf(kDirs);
        break;
      case 9:
        s.notificationsEnabled = coin();
        s.watcherAutostart = coin();
        break;
      case 10:
        s.hideToTrayOnClose = coin();
        s.autoSyncNewScreenshots = coin();
        s.reviewBacklogOnLaunch = coin();
        break;
      case 11:
        // The log holds one to five entries after this case: a full one is emptied before the
        // push, and the coin empties shorter ones at random.
        if (coin() || s.recentUploadLog.size() >= 5) {
          s.recentUploadLog.clear();
        }
        s.recentUploadLog.push_back({"shot" + std::to_string(pick(1, 3)) + ".png", "/d/shot.png",
                                     1'741'381'500'000 + pick(0, 100) * 60'000});
        break;
      default:
        s.recentUploadLog.clear();
        break;
    }
  }

  std::mt19937 rng_;
};

// A new page and a new Renderer remember nothing written before, so this render writes the whole
// state.
std::string fullRender(const AppState& state) {
  auto fresh = test::DomModel::forPage();
  Renderer renderer(fresh, newYorkDates());
  renderer.render(state);
  return fresh.snapshot();
}

using RenderEquivalenceTest = RenderFixture;

TEST_F(RenderEquivalenceTest, IncrementalRendersEndAsAFullRenderDoes) {
  for (const unsigned seed : {1U, 7U, 2024U}) {
    // Store and page carry over from one seed to the next; only the generator starts anew.
    RandomStates states(seed);
    for (int step = 0; step < 100; ++step) {
      // setState renders through the attached renderer before it returns, so the snapshot already
      // shows the change.
      store.setState([&](AppState& s) { states.change(s); });
      const std::string incremental = dom.snapshot();
      const std::string full = fullRender(store.getState());
      // Stops at the first difference, as later steps would start from a page already wrong. The
      // four-iterator mismatch copes with strings of different length.
      ASSERT_EQ(incremental, full)
          << "seed " << seed << ", step " << step << ", first difference at byte "
          << std::distance(
                 incremental.begin(),
                 std::mismatch(incremental.begin(), incremental.end(), full.begin(), full.end()).first);
    }
  }
}

}  // namespace
}  // namespace gbx::ui
