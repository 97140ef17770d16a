// The stylesheet in the real web view: hidden elements stay hidden whatever
// their class, the page's layout rules at different window sizes, and the
// overlays' stacking.
#include <gtest/gtest.h>

#include <string>

#include "e2e/page/page_test.hpp"

namespace gbx::test {
namespace {

using StylesheetTest = PageTest;

// Measures the page as the web view lays it out: patches bring it into a state, the window is
// resized where a rule depends on it, and scripts return computed styles and boxes. This patch
// list swaps the dashboard for the settings view, and tests that measure something inside the
// settings apply it first, because an element in a hidden view has no box. Expected sizes are
// worked out from the limits in the stylesheet, often with one window size on each side of a
// limit.
const Json kShowSettings = Json::parse(R"([{"op":"hidden","id":"view-dashboard","hidden":true},
                                           {"op":"hidden","id":"view-settings","hidden":false}])");

struct DisplayCase {
  const char* tag;
  const char* classes;
  // Matters for the result: a child of a flex or grid container has its display turned into the
  // block form, so inline-flex would be reported as flex there.
  const char* parent;  // selector of the element it goes into
  const char* shown;   // the display its classes give it
};

// The browser's own rule for the hidden attribute loses to any display set by a class, so the
// stylesheet needs a stronger one. Each row shows first that its classes do set a display and then
// that hidden beats it.
TEST_F(StylesheetTest, HiddenWinsOverEveryDisplayRule) {
  const DisplayCase cases[] = {
      {"div", "confirm-overlay", "body", "flex"},
      {"div", "image-preview-overlay", "body", "flex"},
      {"section", "view", "#main-panel", "flex"},
      {"section", "upload-progress upload-progress--active", "#view-dashboard", "flex"},
      {"div", "action-row", "#view-dashboard", "flex"},
      {"div", "section-row", "#view-dashboard", "flex"},
      {"div", "sync-stats-widget", "#view-dashboard", "grid"},
      {"div", "subscription-grid", "#view-settings", "grid"},
      {"li", "backlog-item", "#backlog-list", "grid"},
      {"label", "setting-row", ".settings-list", "flex"},
      {"span", "watcher-pulse", "#processed-total", "inline-block"},
      {"button", "nav-item nav-item--active", ".nav", "flex"},
      {"div", "action-help", "#processed-total", "inline-flex"},
      {"img", "backlog-thumb", "#backlog-list", "block"},
      {"p", "subscription-note subscription-note--warn", "#subscription-notes", "block"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.classes);
    // A new element is added, read twice and removed again, so rows do not affect each other.
    // Parents in the hidden settings view work too, as the computed display of an element does not
    // depend on whether its ancestors are shown.
    const Json displays =
        eval("(() => { const el = document.createElement(" + jsString(c.tag) +
             "); el.className = " + jsString(c.classes) + "; document.querySelector(" + jsString(c.parent) +
             ").appendChild(el); const shown = getComputedStyle(el).display; el.hidden = true;"
             " const hidden = getComputedStyle(el).display; el.remove(); return [shown, hidden]; })()");
    EXPECT_EQ(displays, Json::array({c.shown, "none"}));
  }
}

TEST_F(StylesheetTest, NothingHiddenInTheMarkupTakesRoom) {
  // An element without a box has no client rectangles. The script returns the id or class of each
  // offender, so a failure names it instead of giving a count.
  EXPECT_EQ(eval("Array.from(document.querySelectorAll('[hidden]'))"
                 ".filter((el) => el.getClientRects().length > 0).map((el) => el.id || el.className)"),
            Json::array());
}

TEST_F(StylesheetTest, AtLoadOnlyTheSidebarAndTheDashboardShow) {
  // The button for the history view is listed here while the view itself is in the second list:
  // navigation shows, its target does not.
  const char* shown[] = {"sidebar",        "nav-dashboard-btn",  "nav-settings-btn", "watcher-card",
                         "auth-chip",      "view-dashboard",     "processed-total",  "last-sync-time",
                         "backlog-empty",  "backlog-upload-btn", "signin-btn",       "signin-email-btn",
                         "nav-history-btn"};
  const char* notShown[] = {"signed-in-as",         "upload-progress",         "view-settings",
                            "view-history",         "ignore-confirm-overlay",  "image-preview-overlay",
                            "email-signin-overlay", "signin-reminder-overlay", "subscription-alert-overlay",
                            "recent-uploads-list",  "email-signin-error",      "signin-error",
                            "watch-notice",         "watcher-stopped",         "browser-signin-overlay",
                            "history-list",         "upload-progress-file",    "notifications-reason"};
  for (const char* id : shown) {
    EXPECT_TRUE(displayed(id)) << id;
  }
  for (const char* id : notShown) {
    EXPECT_FALSE(displayed(id)) << id;
  }
}

// The grid must be displayed before it is measured, since its column widths are only resolved to
// pixels when it has a box.
TEST_F(StylesheetTest, MetricsGridHasOneColumnBelow640Pixels) {
  applyAndSettle(kShowSettings);
  // 640 is the last width with two columns and 639 the first with one, so a limit that is off by
  // one pixel fails.
  const std::pair<int, int> widthAndColumns[] = {{1200, 2}, {640, 2}, {639, 1}, {480, 1}};
  for (const auto& [width, columns] : widthAndColumns) {
    SCOPED_TRACE(width);
    resize(width, kHeight);
    // The computed value lists one width per column, so "280px 280px" splits into 2 and "560px"
    // into 1.
    const Json tracks = eval(
        "getComputedStyle(document.querySelector('.subscription-grid')).gridTemplateColumns.split(' "
        "').length");
    EXPECT_EQ(tracks, columns);
  }
}

TEST_F(StylesheetTest, SidebarIs22PercentWithin260To320Pixels) {
  // At 1000 pixels 22% is 220, raised to 260; at 1300 it is 286 and stays; at 1600 it is 352, cut
  // to 320.
  const std::pair<int, double> widthAndSidebar[] = {{1000, 260}, {1300, 286}, {1600, 320}};
  for (const auto& [width, sidebar] : widthAndSidebar) {
    SCOPED_TRACE(width);
    resize(width, kHeight);
    EXPECT_DOUBLE_EQ(eval("document.getElementById('sidebar').getBoundingClientRect().width").get<double>(),
                     sidebar);
  }
}

TEST_F(StylesheetTest, OnlyTheMainPanelScrolls) {
  applyAndSettle(kShowSettings);
  // A low window makes the settings taller than the panel, so there is something to scroll.
  resize(kWidth, 500);
  // Tries to scroll both the window and the panel, then reads the positions back: the browser
  // ignores what cannot scroll, so the window stays at 0 and the panel reaches 120.
  const Json scroll = eval(R"((() => {
    window.scrollBy(0, 200);
    const panel = document.getElementById('main-panel');
    panel.scrollTop = 120;
    return {page: document.scrollingElement.scrollHeight - innerHeight, windowY: window.scrollY,
            panel: panel.scrollTop, overflow: getComputedStyle(panel).overflowY};
  })())");
  EXPECT_EQ(scroll["page"], 0);
  EXPECT_EQ(scroll["windowY"], 0);
  EXPECT_EQ(scroll["panel"], 120);
  EXPECT_EQ(scroll["overflow"], "auto");
}

Json queueItems(int count) {
  Json items = Json::array();
  for (int i = 0; i < count; ++i) {
    const std::string path = "/d/shot " + std::to_string(i) + ".png";
    // Parsed anew for each entry, then completed below: child 0 is the image and gets the path as
    // data-path, child 1 holds the name paragraph and gets it as text.
    items.push_back(Json::parse(R"({"tag":"li","classes":["backlog-item"],"children":[
        {"tag":"img","classes":["backlog-thumb"],"attrs":{"src":"/assets/logo.png"}},
        {"tag":"div","classes":["backlog-meta"],"children":[{"tag":"p","classes":["backlog-name"]}]},
        {"tag":"div","classes":["backlog-actions"]}]})"));
    items.back()["children"][0]["attrs"]["data-path"] = path;
    items.back()["children"][1]["children"][0]["text"] = path;
  }
  // The result is a complete patch list with one children patch, ready for applyAndSettle.
  return Json::array({{{"op", "children"}, {"id", "backlog-list"}, {"children", items}}});
}

TEST_F(StylesheetTest, QueueListClipsUnlessMarkedToScroll) {
  applyAndSettle(queueItems(1));
  EXPECT_EQ(computed("backlog-list", "overflow-y"), "hidden");
  // Without the scroll class the list is 190 pixels high and cuts off what does not fit.
  EXPECT_EQ(eval("document.getElementById('backlog-list').getBoundingClientRect().height"), 190);
  const Json thumb = eval(R"((() => {
    const img = document.querySelector('.backlog-thumb');
    const style = getComputedStyle(img);
    return [img.getBoundingClientRect().width, img.getBoundingClientRect().height, style.objectFit, style.cursor];
  })())");
  // The box is fixed by the stylesheet whatever the picture's own shape; cover fills it and crops
  // the rest.
  EXPECT_EQ(thumb, Json::array({168, 118, "cover", "zoom-in"}));

  applyAndSettle(queueItems(8));
  applyAndSettle(
      Json::parse(R"([{"op":"class","id":"backlog-list","name":"backlog-list--scroll","on":true}])"));
  EXPECT_EQ(computed("backlog-list", "overflow-y"), "auto");
  // Keeps room for the scroll bar at all times, so the entries do not change width when it
  // appears.
  EXPECT_EQ(computed("backlog-list", "scrollbar-gutter"), "stable");
}

TEST_F(StylesheetTest, QueueListHeightIsCappedBy58PercentOfTheWindowAnd620Pixels) {
  applyAndSettle(queueItems(12));
  applyAndSettle(
      Json::parse(R"([{"op":"class","id":"backlog-list","name":"backlog-list--scroll","on":true}])"));
  // 58% of 800 is 464, below the fixed limit; 58% of 1200 is 696, so 620 applies.
  const std::pair<int, double> heightAndCap[] = {{800, 464}, {1200, 620}};
  for (const auto& [height, cap] : heightAndCap) {
    SCOPED_TRACE(height);
    resize(kWidth, height);
    const Json list = eval(R"((() => {
      const list = document.getElementById('backlog-list');
      return [list.getBoundingClientRect().height, list.scrollHeight > list.clientHeight];
    })())");
    EXPECT_DOUBLE_EQ(list[0].get<double>(), cap);
    // Shows that the twelve entries overflow, so the measured height is the cap and not simply the
    // height of the content.
    EXPECT_EQ(list[1], true);
  }
}

TEST_F(StylesheetTest, PreviewOverlayLiesAboveTheConfirmationsWhichLieAboveThePage) {
  applyAndSettle(Json::parse(R"([{"op":"hidden","id":"email-signin-overlay","hidden":false}])"));
  // The point lies 5 pixels in from the bottom left corner, away from the dialog box, so it hits
  // the overlay's own background.
  EXPECT_EQ(eval("document.elementFromPoint(5, innerHeight - 5).id"), "email-signin-overlay");
  applyAndSettle(Json::parse(R"([{"op":"hidden","id":"image-preview-overlay","hidden":false}])"));
  // The first overlay is still open, so this compares the stacking of the two and not just their
  // visibility.
  EXPECT_EQ(eval("document.elementFromPoint(5, innerHeight - 5).id"), "image-preview-overlay");
}

TEST_F(StylesheetTest, DialogWidthsFollowTheWindow) {
  // Both overlays have to be shown, as a box in a hidden one would measure 0.
  applyAndSettle(Json::parse(R"([{"op":"hidden","id":"signin-reminder-overlay","hidden":false},
                                 {"op":"hidden","id":"image-preview-overlay","hidden":false}])"));
  struct Expected {
    int width;
    double confirm;
    double preview;
  };
  // At 1200 both dialogs have their full width. At 800 only the preview shrinks, to 800 - 56 =
  // 744. At 420 both do: 420 - 36 = 384 and 420 - 56 = 364.
  const Expected sizes[] = {{1200, 460, 1100}, {800, 460, 744}, {420, 384, 364}};
  for (const auto& size : sizes) {
    SCOPED_TRACE(size.width);
    resize(size.width, kHeight);
    const Json widths = eval(R"([
      document.querySelector('#signin-reminder-overlay .confirm-modal').getBoundingClientRect().width,
      document.querySelector('.image-preview-modal').getBoundingClientRect().width])");
    // Layout works in 1/64 px steps.
    EXPECT_NEAR(widths[0].get<double>(), size.confirm, 0.1);
    EXPECT_NEAR(widths[1].get<double>(), size.preview, 0.1);
  }
}

TEST_F(StylesheetTest, DisabledButtonsFadeExceptUploadSelected) {
  // Comes before the patches, so that colours and opacity are read at their final values and not
  // halfway through a transition.
  freezeTransitions();
  applyAndSettle(Json::parse(R"([{"op":"disabled","id":"backlog-upload-btn","disabled":true},
                                 {"op":"disabled","id":"backlog-remove-btn","disabled":true}])"));
  EXPECT_EQ(computed("backlog-remove-btn", "opacity"), "0.5");
  EXPECT_EQ(computed("backlog-remove-btn", "cursor"), "not-allowed");
  // The upload button stays opaque and shows that it is disabled by its own muted colours instead.
  EXPECT_EQ(computed("backlog-upload-btn", "opacity"), "1");
  EXPECT_EQ(computed("backlog-upload-btn", "color"), "rgb(159, 183, 221)");
  EXPECT_EQ(computed("backlog-upload-btn", "background-color"), "rgb(42, 68, 109)");
  applyAndSettle(Json::parse(R"([{"op":"disabled","id":"backlog-upload-btn","disabled":false}])"));
  // A shade darker than the brand blue, so that its white text reads at WCAG AA.
  EXPECT_EQ(computed("backlog-upload-btn", "background-color"), "rgb(47, 111, 224)");
}

TEST_F(StylesheetTest, SwitchKnobSlidesWhenChecked) {
  freezeTransitions();
  applyAndSettle(kShowSettings);
  // The knob is a pseudo-element that no selector query can return, so its position is read
  // through getComputedStyle with "::before". The box measured is the slider's parent, the whole
  // switch.
  const char* read = R"((() => {
    const slider = document.querySelector('#auto-sync-toggle + .toggle-slider');
    const box = slider.parentElement.getBoundingClientRect();
    return [box.width, box.height, getComputedStyle(slider, '::before').transform];
  })())";
  // Set explicitly, so the test does not depend on how the switch starts out.
  applyAndSettle(Json::parse(R"([{"op":"checked","id":"auto-sync-toggle","checked":false}])"));
  EXPECT_EQ(eval(read), Json::array({46, 26, "none"}));
  applyAndSettle(Json::parse(R"([{"op":"checked","id":"auto-sync-toggle","checked":true}])"));
  // The fifth number of the matrix is the horizontal shift: 20 pixels to the right, with no
  // scaling or rotation, while the switch keeps its 46 by 26 box.
  EXPECT_EQ(eval(read), Json::array({46, 26, "matrix(1, 0, 0, 1, 20, 0)"}));
}

}  // namespace
}  // namespace gbx::test
