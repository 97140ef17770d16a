// Patch parity: the same recorded patch sequence, applied by the page's view
// runtime in the real web view and by DomModel (the in-memory page the
// controller's tests use), leaves both pages alike: the same ids, texts, hidden
// flags, classes, checked and disabled flags, inline widths and built children.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "e2e/page/page_test.hpp"
#include "support/controller/dom_model.hpp"
#include "ui/controller/text/date_texts.hpp"
#include "ui/controller/view/renderer.hpp"
#include "ui/controller/view/store.hpp"

namespace gbx::test {
namespace {

// Hands every patch list to both pages, DomModel first: it throws on a patch the
// runtime would refuse, which fails the test at the step that wrote it.
class TeeView final : public ui::PageView {
 public:
  // Keeps references only, so the model and the page's view must outlive it.
  TeeView(DomModel& model, ui::PageView& page) : model_(model), page_(page) {}
  void apply(const Json& patches) override {
    // Noted before either page applies it, so a list that the model refuses is counted as well.
    recorded_.push_back(patches);
    model_.apply(patches);
    page_.apply(patches);
  }
  // A handler given here is dropped: patches go out to both pages, and no message comes back
  // through this view.
  void onMessage(ui::PageMessageHandler /*handler*/) override {}
  [[nodiscard]] std::size_t recorded() const { return recorded_.size(); }

 private:
  DomModel& model_;
  ui::PageView& page_;
  std::vector<Json> recorded_;
};

// Elements whose children are built by patches; their built trees are compared.
const char* const kBuiltLists[] = {"watcher-summary", "dirs-list",          "recent-uploads-list",
                                   "backlog-list",    "subscription-notes", "history-list"};

// What the web view shows of every element with an id, in DomModel's terms:
// texts with white space runs collapsed, classes sorted.
const char* const kReadPage = R"((() => {
  const norm = (s) => s.replace(/[ \t\n\r\f]+/g, ' ').replace(/^ | $/g, '');
  const describe = (node) => {
    if (node.nodeType === Node.TEXT_NODE) return {tag: '#text', text: node.data};
    const out = {tag: node.tagName.toLowerCase()};
    if (node.classList.length) out.classes = Array.from(node.classList);
    const attrs = {};
    for (const a of node.attributes) if (a.name !== 'class') attrs[a.name] = a.value;
    if (Object.keys(attrs).length) out.attrs = attrs;
    const kids = Array.from(node.childNodes);
    if (kids.length === 1 && kids[0].nodeType === Node.TEXT_NODE) out.text = kids[0].data;
    else if (kids.length) out.children = kids.map(describe);
    return out;
  };
  const elements = {};
  for (const el of document.querySelectorAll('[id]')) {
    elements[el.id] = {text: norm(el.textContent), hidden: el.hidden, classes: Array.from(el.classList).sort(),
                       checked: !!el.checked, disabled: !!el.disabled, width: el.style.width || null};
  }
  const roots = Array.from(document.querySelectorAll('[id]'))
    .filter((el) => !el.parentElement.closest('[id]')).map((el) => el.id);
  const built = {};
  for (const id of LISTS) built[id] = Array.from(document.getElementById(id).childNodes).map(describe);
  return {elements, built, roots};
})())";

// The counterpart of norm in kReadPage, with the same five white space characters; the two have to
// change together. A run is only remembered and is written as one space before the next other
// character, so leading and trailing runs vanish: " a \n b " becomes "a b".
std::string normalise(const std::string& text) {
  std::string out;
  bool space = false;
  for (const char c : text) {
    if (c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\f') {
      space = !out.empty();
    } else {
      if (space) {
        out += ' ';
      }
      space = false;
      out += c;
    }
  }
  return out;
}

// The ids in element descriptions, as DomModel::children gives them.
void collectIds(const Json& descriptions, std::set<std::string>& ids) {
  // Walks the descriptions depth first. Text nodes have neither attrs nor children and are passed
  // over.
  for (const auto& node : descriptions) {
    if (node.contains("attrs") && node["attrs"].contains("id")) {
      ids.insert(node["attrs"]["id"].get<std::string>());
    }
    if (node.contains("children")) {
      collectIds(node["children"], ids);
    }
  }
}

class PatchParityTest : public PageTest {
 protected:
  // Reads the whole page in one script, so that all values belong to the same moment, then
  // compares the ids, the state of each element and the built lists. A failed ASSERT leaves only
  // this function; the test still goes on to its next step.
  void expectSamePages(const DomModel& model, const std::string& step) {
    SCOPED_TRACE(step);
    // TeeView hands patches to the page without waiting for them, so reading earlier could show
    // the state before the last step.
    page().settle();
    std::string script = kReadPage;
    // Puts the ids in place of the five letters of LISTS as a JSON array, which is also a valid
    // JavaScript array.
    script.replace(script.find("LISTS"), 5,
                   Json(std::vector<std::string>(std::begin(kBuiltLists), std::end(kBuiltLists))).dump());
    const Json shown = eval(script);
    // The text after << is built only when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(messagesOfType("error").empty()) << messagesOfType("error").front().dump();

    // Every id of the model under the page's outermost elements with ids.
    std::set<std::string> modelIds;
    // Ids nested deeper come from the children of these outermost elements. An id that the model
    // holds outside them is not compared.
    for (const auto& root : shown["roots"]) {
      ASSERT_TRUE(model.has(root.get<std::string>())) << root;
      modelIds.insert(root.get<std::string>());
      collectIds(model.children(root.get<std::string>()), modelIds);
    }
    std::set<std::string> pageIds;
    for (const auto& [id, element] : shown["elements"].items()) {
      pageIds.insert(id);
    }
    // Must hold before the loop below, which asks the model about each id found on the page.
    ASSERT_EQ(pageIds, modelIds);

    for (const auto& [id, element] : shown["elements"].items()) {
      SCOPED_TRACE(id);
      std::vector<std::string> classes = model.classes(id);
      // Sorted as in kReadPage, so the order of the classes does not matter here.
      std::sort(classes.begin(), classes.end());
      EXPECT_EQ(element["text"], normalise(model.text(id)));
      EXPECT_EQ(element["hidden"], model.hidden(id));
      EXPECT_EQ(element["classes"], Json(classes));
      EXPECT_EQ(element["checked"], model.checked(id));
      EXPECT_EQ(element["disabled"], model.disabled(id));
      const auto width = model.style(id, "width");
      // No inline width is null on both sides: the script turns the empty text into null, and the
      // model's missing value is mapped to it.
      EXPECT_EQ(element["width"], width ? Json(*width) : Json(nullptr));
    }
    // Stricter than the comparison above: the order of children and classes counts, and texts are
    // compared with their white space as it is.
    for (const char* id : kBuiltLists) {
      SCOPED_TRACE(id);
      EXPECT_EQ(shown["built"][id], model.children(id));
    }
  }
};

// Runs the real renderer from a store into both pages, comparing after each change of state, and
// then applies one long list of patches by hand. The state builds up over the steps, so each one
// also checks that nothing left from earlier steps has drifted apart.
TEST_F(PatchParityTest, RenderedStatesAndHandWrittenPatchesLeaveBothPagesAlike) {
  DomModel model = DomModel::forPage();
  // Compared before any patch, so that a later difference can be blamed on the patches and not on
  // how the model was loaded.
  expectSamePages(model, "as loaded");

  TeeView tee(model, page().view());
  // Language and time zone are fixed, so the date texts do not depend on the machine.
  auto dates = ui::DateTexts::create("en_US", "UTC");
  ASSERT_TRUE(dates.has_value()) << dates.error();
  ui::Renderer renderer(tee, std::move(*dates));
  ui::Store<ui::AppState> store{ui::AppState{}};
  const auto unsubscribe = ui::attachRenderer(store, renderer);
  expectSamePages(model, "first render");

  // A step changes only the fields it names; the others keep their values, so the user stays
  // signed in until the last step.
  struct Step {
    const char* name;
    ui::Store<ui::AppState>::Change change;
  };
  const Step steps[] = {
      {"signed in",
       [](ui::AppState& s) {
         s.authChecked = true;
         s.isAuthenticated = true;
         s.signedInUserLabel = "ada@example.com";
       }},
      {"watcher running", [](ui::AppState& s) { s.watcherRunning = true; }},
      {"uploading at 42",
       [](ui::AppState& s) {
         // The progress goes from 42 to 100 and then to 0 over three steps, which takes the bar
         // through partly filled, full and hidden.
         s.uploadInProgress = true;
         s.uploadProgress = 42;
       }},
      {"upload complete",
       [](ui::AppState& s) {
         s.uploadInProgress = false;
         s.uploadProgress = 100;
         s.processedTotal = 5;
         s.lastSyncTs = 1741363512000;
       }},
      {"bar hidden again", [](ui::AppState& s) { s.uploadProgress = 0; }},
      {"folders and recent uploads",
       [](ui::AppState& s) {
         s.screenshotDirs = {"/home/ada/Desktop", "/home/ada/Pictures/Screenshots"};
         // The second name holds markup. It has to arrive as plain text; a page that read it as
         // HTML would build a b element, and the comparison of built children would fail.
         s.recentUploadLog = {{"a.png", "/home/ada/Desktop/a.png", 1741363512000},
                              {"<b>b</b>.png", "/home/ada/Desktop/<b>b</b>.png", 1741363572000}};
       }},
      {"settings with switches flipped",
       [](ui::AppState& s) {
         s.activeView = ui::View::Settings;
         s.notificationsEnabled = true;
         s.hideToTrayOnClose = false;
       }},
      {"queued screenshots",
       [](ui::AppState& s) {
         s.backlogPaths = {"/home/ada/Desktop/c.png", "/home/ada/Desktop/d.png"};
         s.backlogSelected = {"/home/ada/Desktop/d.png"};
       }},
      {"signed out and stopped",
       [](ui::AppState& s) {
         // Takes things away again: the label, one of the two folders and all recent uploads. Old
         // children must disappear from the lists on both pages.
         s.isAuthenticated = false;
         s.signedInUserLabel.clear();
         s.watcherRunning = false;
         s.activeView = ui::View::Dashboard;
         s.screenshotDirs = {"/home/ada/Desktop"};
         s.recentUploadLog.clear();
       }},
  };
  for (const auto& step : steps) {
    store.setState(step.change);
    expectSamePages(model, step.name);
  }
  // Guards against a renderer that sends nothing, since two untouched pages would be alike at each
  // step.
  EXPECT_GT(tee.recorded(), 3U);

  // Ops the render rows do not use yet, written as the other members of the
  // controller will: built queue items, notes, attributes, values, flags, focus.
  tee.apply(Json::parse(R"([
    {"op":"children","id":"backlog-list","children":[
      {"tag":"li","classes":["backlog-item"],"children":[
        {"tag":"img","classes":["backlog-thumb"],"attrs":{"alt":"Screenshot preview","src":"","data-path":"/d/a b.png"}},
        {"tag":"div","classes":["backlog-meta"],"children":[
          {"tag":"p","classes":["backlog-name"],"text":"<img src=x onerror=alert(1)>.png"},
          {"tag":"p","classes":["backlog-time"],"text":"Fri 03/07/2025 4:05PM"}]},
        {"tag":"div","classes":["backlog-actions"],"children":[
          {"tag":"button","classes":["secondary","ignore-btn"],
           "attrs":{"type":"button","data-action":"ignore","data-path":"/d/a b.png"},"text":"Remove"},
          {"tag":"div","classes":["action-help"],"children":[
            {"tag":"button","classes":["action-help__trigger"],
             "attrs":{"type":"button","aria-label":"Removing only takes this image out of the Glimmerbox queue"},"text":"i"},
            {"tag":"span","classes":["action-help__tooltip"],"text":"Removes this image from the Glimmerbox queue only."}]},
          {"tag":"input","attrs":{"type":"checkbox","data-path":"/d/a b.png","checked":true}}]}]}]},
    {"op":"class","id":"backlog-list","name":"backlog-list--scroll","on":true},
    {"op":"disabled","id":"backlog-upload-btn","disabled":true},
    {"op":"disabled","id":"backlog-remove-btn","disabled":false},
    {"op":"hidden","id":"backlog-empty","hidden":true},
    {"op":"attr","id":"subscription-status-badge","name":"class","value":"subscription-status-badge subscription-status-badge--warn"},
    {"op":"text","id":"subscription-status-badge","text":"Past Due"},
    {"op":"children","id":"subscription-notes","children":[
      {"tag":"p","classes":["subscription-note"],"text":"Remaining uploads this period: 0"},
      {"tag":"p","classes":["subscription-note","subscription-note--danger"],"text":"Uploads are currently blocked."}]},
    {"op":"attr","id":"image-preview-image","name":"src","value":"/assets/logo.png"},
    {"op":"value","id":"email-signin-input","value":"ada@example.com"},
    {"op":"text","id":"ignore-confirm-filename","text":"Shot 1.png"},
    {"op":"hidden","id":"email-signin-overlay","hidden":false},
    {"op":"text","id":"email-signin-error","text":"Enter both email and password."},
    {"op":"hidden","id":"email-signin-error","hidden":false},
    {"op":"focus","id":"email-signin-input"},
    {"op":"checked","id":"review-backlog-toggle","checked":false}
  ])"));
  expectSamePages(model, "hand-written patches");
  // The focus and the field's value are not part of kReadPage, so they are compared separately.
  // With nothing focused in the model, the expected id is the empty text.
  EXPECT_EQ(eval("document.activeElement.id"), model.focused().value_or(""));
  // Reads the value property, because setting a value from a script does not change the attribute.
  EXPECT_EQ(eval("document.getElementById('email-signin-input').value"), model.value("email-signin-input"));
  // getAttribute gives the address as it was written, while the src property would give it
  // resolved against the page's own.
  EXPECT_EQ(eval("document.getElementById('image-preview-image').getAttribute('src')"),
            model.attr("image-preview-image", "src").value_or(""));
  // Cuts the link from the store to the renderer while both still exist.
  unsubscribe();
}

}  // namespace
}  // namespace gbx::test
