// The snapshot tool's fixtures and the tool itself: every fixture in the tree
// describes this page (no refused patch) and gives a picture of its size; bad
// fixtures are refused with a reason.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "e2e/page/page_test.hpp"
#include "page-snapshot/fixture_render.hpp"
#include "page-snapshot/snapshot_fixture.hpp"
#include "support/temp_dir.hpp"

namespace gbx::test {
namespace {

namespace fs = std::filesystem;

// Takes each fixture from its JSON file to a finished picture, and checks the command-line tool
// and the parser separately. A fixture is read, a window of its size is opened, the fixture is
// rendered into it and the window is written as a PNG, whose size is then measured. The tool runs
// as a child process judged by exit code, error output and files, while the parsing tests need no
// window at all.
struct PngSize {
  int width = 0;
  int height = 0;
};

// Returns 0 by 0 for a file that cannot be read as PNG, so a missing or broken picture fails the
// caller's size comparison.
PngSize pngSize(const fs::path& file) {
  // Cairo returns a surface object even when loading fails, and that one may be destroyed too, so
  // the pointer owns the result on both paths and the status tells them apart.
  std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> image(
      cairo_image_surface_create_from_png(file.c_str()), &cairo_surface_destroy);
  if (cairo_surface_status(image.get()) != CAIRO_STATUS_SUCCESS) {
    return {};
  }
  return {cairo_image_surface_get_width(image.get()), cairo_image_surface_get_height(image.get())};
}

// Looks at the top level of the directory only and skips files without the .json extension.
std::vector<fs::path> fixtureFiles() {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(GBX_PAGE_FIXTURES_DIR)) {
    if (entry.path().extension() == ".json") {
      files.push_back(entry.path());
    }
  }
  // Directory order is unspecified; sorting makes every run go through the fixtures in the same
  // order.
  std::sort(files.begin(), files.end());
  return files;
}

using SnapshotFixturesTest = PageTest;

TEST_F(SnapshotFixturesTest, EveryFixtureRendersWithoutARefusedPatchAndGivesAPictureOfItsSize) {
  const TempDir dir;
  const auto files = fixtureFiles();
  // Without this an empty directory would pass, as the loop would check nothing.
  ASSERT_FALSE(files.empty());
  for (const auto& file : files) {
    SCOPED_TRACE(file.filename().string());
    auto fixture = tools::readSnapshotFixture(file);
    // Each step must stop the test when it fails, because the next one dereferences its result.
    ASSERT_TRUE(fixture.has_value()) << fixture.error();
    // A new window for each fixture, so no state carries over from the one before.
    auto window = tools::PageWindow::open(fixture->width, fixture->height);
    ASSERT_TRUE(window.has_value()) << window.error();
    auto rendered = tools::renderFixture(*fixture, **window);
    ASSERT_TRUE(rendered.has_value()) << rendered.error();
    // The overlay is optional; when one is named, rendering must have made it visible.
    if (fixture->overlay) {
      EXPECT_EQ(
          (*window)->evaluate("document.getElementById(" + jsString(*fixture->overlay) + ").hidden").value(),
          false);
    }
    // Named after the fixture: signed-in-uploading-42.json gives signed-in-uploading-42.png.
    const fs::path png = dir / (file.stem().string() + ".png");
    auto written = (*window)->snapshot(png);
    ASSERT_TRUE(written.has_value()) << written.error();
    const PngSize size = pngSize(png);
    EXPECT_EQ(size.width, fixture->width);
    EXPECT_EQ(size.height, fixture->height);
  }
}

TEST_F(SnapshotFixturesTest, ToolWritesThePictureAndRefusesBadInput) {
  // The tool runs on this test's own display (DISPLAY points at it).
  const TempDir dir;
  const std::string tool = GBX_PAGE_SNAPSHOT_TOOL;
  const fs::path fixture = fs::path(GBX_PAGE_FIXTURES_DIR) / "signed-in-uploading-42.json";
  const auto run = [&](const std::string& args) {
    // system() returns a wait status, not the exit code, hence the unpacking below; -1 stands for
    // a tool that did not exit normally. Each run overwrites the stderr file, so errors() tells
    // about the latest run only.
    const int status = std::system((tool + " " + args + " 2>" + (dir / "stderr").string()).c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  const auto errors = [&] {
    std::ifstream in(dir / "stderr");
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  // The picture must have the size given on the command line, 700 by 500.
  ASSERT_EQ(run(fixture.string() + " " + (dir / "a.png").string() +
                " --size 700x500 --overlay signin-reminder-overlay"),
            0)
      << errors();
  const PngSize size = pngSize(dir / "a.png");
  EXPECT_EQ(size.width, 700);
  EXPECT_EQ(size.height, 500);

  // Exit code 2 is for input refused up front: no output path, a malformed size, a fixture that
  // does not exist. Code 1 is for a fixture that loads but names an overlay the page does not
  // have.
  EXPECT_EQ(run(fixture.string()), 2);
  EXPECT_NE(errors().find("usage: page-snapshot"), std::string::npos) << errors();
  EXPECT_EQ(run(fixture.string() + " " + (dir / "b.png").string() + " --size huge"), 2);
  EXPECT_EQ(run((dir / "missing.json").string() + " " + (dir / "c.png").string()), 2);
  EXPECT_EQ(run(fixture.string() + " " + (dir / "d.png").string() + " --overlay no-such-overlay"), 1);
  EXPECT_NE(errors().find("unknown element id \"no-such-overlay\""), std::string::npos) << errors();
  // A failed run must leave no picture behind that could be taken for a good one.
  EXPECT_FALSE(fs::exists(dir / "d.png"));
}

struct BadFixture {
  // Always well-formed JSON, since the test parses it first; what is wrong is its shape or a
  // value.
  const char* json;
  const char* reason;
};

TEST(SnapshotFixtureParsing, BadFixturesAreRefusedWithTheirReason) {
  // A misspelt key such as "sise" is refused, not ignored, so the mistake gets noticed. The sizes
  // [800] and [100,600] share one message: the first lacks a number, the second is a pair whose
  // values are not accepted.
  const BadFixture cases[] = {
      {R"("just text")", "a fixture is a JSON object or a patch list"},
      {R"({"sise":[800,600]})", "unknown fixture key \"sise\""},
      {R"({"size":[800]})", "\"size\" must be [width, height]"},
      {R"({"size":[100,600]})", "\"size\" must be [width, height]"},
      {R"({"patches":{"op":"text"}})", "\"patches\" must be a patch list"},
      {R"({"overlay":""})", "\"overlay\" must be an element id"},
      {R"({"state":{"signedIn":true}})", "unknown state field \"signedIn\""},
      {R"({"state":{"processedTotal":"12"}})", "state field \"processedTotal\""},
      {R"({"state":{"activeView":"archive"}})", "must be \"dashboard\", \"settings\" or \"history\""},
      {R"({"state":{"recentUploadLog":[{"name":"a.png"}]}})", "state field \"recentUploadLog\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto parsed = tools::parseSnapshotFixture(Json::parse(c.json));
    // Must stop here on success, because error() may only be read when there is no value.
    ASSERT_FALSE(parsed.has_value());
    EXPECT_NE(parsed.error().find(c.reason), std::string::npos) << parsed.error();
  }
}

// Fills fields of different kinds (enum, flag, fraction, null, lists, object) and leaves the
// others out to see their defaults.
TEST(SnapshotFixtureParsing, StateFieldsTakeTheirValuesAndTheRestKeepsItsInitialValues) {
  auto parsed = tools::parseSnapshotFixture(Json::parse(R"({"state":{
      "activeView":"settings","isAuthenticated":true,"uploadProgress":42.5,"lastSyncTs":null,
      "backlogPaths":["/a.png","/b.png"],"recentUploadLog":[{"name":"a.png","path":"/a.png","ts":5}],
      "subscription":{"status":"active"}}})"));
  ASSERT_TRUE(parsed.has_value()) << parsed.error();
  ASSERT_TRUE(parsed->state.has_value());
  const ui::AppState& state = *parsed->state;
  EXPECT_EQ(state.activeView, ui::View::Settings);
  EXPECT_TRUE(state.isAuthenticated);
  EXPECT_DOUBLE_EQ(state.uploadProgress, 42.5);
  // A JSON null becomes an empty optional, not a time of 0.
  EXPECT_FALSE(state.lastSyncTs.has_value());
  EXPECT_EQ(state.backlogPaths, (std::vector<std::string>{"/a.png", "/b.png"}));
  EXPECT_EQ(state.recentUploadLog, (std::vector<ui::RecentUploadEntry>{{"a.png", "/a.png", 5}}));
  EXPECT_EQ(state.subscription["status"], "active");
  EXPECT_TRUE(state.hideToTrayOnClose);  // untouched fields keep their initial values
  // The fixture gives no size, so the default of 1200 by 800 applies.
  EXPECT_EQ(parsed->width, 1200);
  EXPECT_EQ(parsed->height, 800);
}

}  // namespace
}  // namespace gbx::test
