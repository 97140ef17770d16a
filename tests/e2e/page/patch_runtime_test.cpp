// The view runtime's patch application in the real web view: each op, text that
// stays text, and patches it refuses without touching the page.
#include <gtest/gtest.h>

#include "e2e/page/page_test.hpp"

namespace gbx::test {
namespace {

using PatchRuntimeTest = PageTest;

// Sends lists of JSON patches to the page's gbxApply and compares the live document, read back by
// scripts, with what each patch promises. Accepted patches go through applyAndSettle and must
// leave no message of type error; refused ones are handed to gbxApply directly, so that the
// returned problems or the posted message can be checked. The builders element and queueList make
// the long list that the scroll and focus test rebuilds again and again. The cases of a test share
// one page without a reset, so each starts from what the one before it left.
struct OpCase {
  const char* name;
  // Applied as one list, so a later patch may need an earlier one: the focus row shows the overlay
  // first, because a field inside an undisplayed element cannot take the focus.
  Json patches;
  const char* readBack;  // a script giving what the page shows afterwards
  // Compared as JSON, type included: the text "42" would not equal the number 42, nor false the
  // number 0.
  Json expected;
};

// Rows run in table order, and some rely on it. The null text row follows the one that wrote "42",
// so an empty result means that old text was cleared. In the same way the empty children list
// comes after the row that put a span and a text node into watcher-summary, and must bring its
// childNodes from 2 down to 0.
TEST_F(PatchRuntimeTest, EachOpChangesOnlyWhatItNames) {
  // The class op touches one name and keeps the others: "auth-chip" gains "auth-chip--ok", while
  // "nav-item nav-item--active" shrinks to "nav-item". The attr op on class overwrites the whole
  // list instead, which is why its row has to repeat the base class in the value.
  const OpCase cases[] = {
      {"text", Json::parse(R"([{"op":"text","id":"processed-total","text":"42"}])"),
       "document.getElementById('processed-total').textContent", "42"},
      {"text null is empty", Json::parse(R"([{"op":"text","id":"processed-total","text":null}])"),
       "document.getElementById('processed-total').textContent", ""},
      {"hidden off", Json::parse(R"([{"op":"hidden","id":"signed-in-as","hidden":false}])"),
       "document.getElementById('signed-in-as').hidden", false},
      {"hidden on", Json::parse(R"([{"op":"hidden","id":"backlog-empty","hidden":true}])"),
       "document.getElementById('backlog-empty').hidden", true},
      {"class on and off", Json::parse(R"([{"op":"class","id":"auth-chip","name":"auth-chip--ok","on":true},
                       {"op":"class","id":"nav-dashboard-btn","name":"nav-item--active","on":false}])"),
       "[document.getElementById('auth-chip').className, "
       "document.getElementById('nav-dashboard-btn').className]",
       Json::array({"auth-chip auth-chip--ok", "nav-item"})},
      {"checked", Json::parse(R"([{"op":"checked","id":"auto-sync-toggle","checked":true}])"),
       "document.getElementById('auto-sync-toggle').checked", true},
      {"disabled", Json::parse(R"([{"op":"disabled","id":"backlog-upload-btn","disabled":true}])"),
       "document.getElementById('backlog-upload-btn').disabled", true},
      {"attr set and removed",
       Json::parse(R"([{"op":"attr","id":"image-preview-image","name":"src","value":"/assets/logo.png"},
                       {"op":"attr","id":"image-preview-image","name":"title","value":"x"},
                       {"op":"attr","id":"image-preview-image","name":"title","value":null}])"),
       "[document.getElementById('image-preview-image').getAttribute('src'),"
       " document.getElementById('image-preview-image').hasAttribute('title')]",
       Json::array({"/assets/logo.png", false})},
      {"attr class replaces the class list",
       Json::parse(R"([{"op":"attr","id":"subscription-status-badge","name":"class",
                        "value":"subscription-status-badge subscription-status-badge--ok"}])"),
       "document.getElementById('subscription-status-badge').className",
       "subscription-status-badge subscription-status-badge--ok"},
      {"value", Json::parse(R"([{"op":"value","id":"password-signin-input","value":" pass word "}])"),
       "document.getElementById('password-signin-input').value", " pass word "},
      {"style", Json::parse(R"([{"op":"style","id":"upload-progress-fill","name":"width","value":"42%"}])"),
       "document.getElementById('upload-progress-fill').style.width", "42%"},
      {"children with a text node", Json::parse(R"([{"op":"children","id":"watcher-summary",
                        "children":[{"tag":"span","classes":["watcher-pulse"]},{"tag":"#text","text":"Active"}]}])"),
       "document.getElementById('watcher-summary').innerHTML", "<span class=\"watcher-pulse\"></span>Active"},
      {"children replaced by none",
       Json::parse(R"([{"op":"children","id":"watcher-summary","children":[]}])"),
       "document.getElementById('watcher-summary').childNodes.length", 0},
      {"focus", Json::parse(R"([{"op":"hidden","id":"email-signin-overlay","hidden":false},
                       {"op":"focus","id":"email-signin-input"}])"),
       "document.activeElement.id", "email-signin-input"},
      {"select focuses the field and selects all its text",
       Json::parse(R"([{"op":"hidden","id":"email-signin-overlay","hidden":false},
                       {"op":"value","id":"email-signin-input","value":"ada@example.com"},
                       {"op":"focus","id":"password-signin-input"},
                       {"op":"select","id":"email-signin-input"}])"),
       // Typing then replaces the address instead of adding to its end.
       "(() => { document.execCommand('insertText', false, 'bob@example.com');"
       " return [document.activeElement.id, document.getElementById('email-signin-input').value]; })()",
       Json::array({"email-signin-input", "bob@example.com"})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    applyAndSettle(c.patches);
    // Evaluated once per case, since a script may change the page as well as read it: the select
    // row types into the field before it returns the value.
    EXPECT_EQ(eval(c.readBack), c.expected);
  }
  // Catches refusals that the read-back alone would miss. In the attr row, title is set and then
  // removed, so hasAttribute gives false even if both patches had been refused.
  EXPECT_TRUE(messagesOfType("error").empty());
}

// Builds one entry with three levels below the list (li, div, button) from a single patch, so
// classes, attributes, text and nesting are all checked on the same tree.
TEST_F(PatchRuntimeTest, ChildrenAreBuiltFromDescriptions) {
  // The box is ticked here by the boolean true, while queueList sends an empty string; both forms
  // have to give a ticked box. The empty src is accepted too.
  applyAndSettle(Json::parse(R"([{"op":"children","id":"backlog-list","children":[
    {"tag":"li","classes":["backlog-item"],"children":[
      {"tag":"img","classes":["backlog-thumb"],"attrs":{"alt":"Screenshot preview","src":"","data-path":"/d/a.png"}},
      {"tag":"div","classes":["backlog-actions"],"children":[
        {"tag":"button","classes":["secondary","ignore-btn"],
         "attrs":{"type":"button","data-action":"ignore","data-path":"/d/a.png"},"text":"Remove"},
        {"tag":"input","attrs":{"type":"checkbox","data-path":"/d/a.png","checked":true}}]}]}]}])"));
  // All of the button's attributes are copied into a plain object, so the comparison fails on an
  // extra attribute as well as on a missing or wrong one.
  const Json item = eval(R"((() => {
    const li = document.querySelector('#backlog-list > li');
    const box = li.querySelector('input');
    const button = li.querySelector('button');
    const attrs = {};
    for (const a of button.attributes) attrs[a.name] = a.value;
    return {classes: li.className, img: li.querySelector('img').getAttribute('data-path'),
            button: attrs, buttonText: button.innerHTML, checked: box.checked, type: box.type};
  })())");
  EXPECT_EQ(item["classes"], "backlog-item");
  EXPECT_EQ(item["img"], "/d/a.png");
  EXPECT_EQ(item["button"], Json({{"class", "secondary ignore-btn"},
                                  {"type", "button"},
                                  {"data-action", "ignore"},
                                  {"data-path", "/d/a.png"}}));
  // Read through innerHTML, so an element wrapped around the label would show up, which
  // textContent would hide.
  EXPECT_EQ(item["buttonText"], "Remove");
  // The live checked property, the state the user sees, not just the presence of the attribute.
  EXPECT_EQ(item["checked"], true);
  EXPECT_EQ(item["type"], "checkbox");
}

// An element description for a children patch.
Json element(std::string_view tag, Json classes, Json attrs, Json children = Json::array(),
             std::string_view text = "") {
  // A brace list of pairs that each begin with a string becomes a JSON object. Classes and attrs
  // are written even when they are empty.
  Json el = {{"tag", tag}, {"classes", std::move(classes)}, {"attrs", std::move(attrs)}};
  // Callers pass either an empty array or {} (a JSON null) for no children; empty() is true for
  // both, so the key is left out in both cases.
  if (!children.empty()) {
    el["children"] = std::move(children);
  }
  if (!text.empty()) {
    el["text"] = text;
  }
  return el;
}

// The queue's list as the program sends it: n entries, the one at `ticked` ticked.
Json queueList(int n, int ticked = -1) {
  Json items = Json::array();
  // Entries are numbered from 0, so queueList(12) ends with shot-11 and queueList(11) with
  // shot-10.
  for (int i = 0; i < n; ++i) {
    // The image, the check box and the Remove button of an entry all carry this path, so a control
    // is identified by its tag or action together with the path.
    const std::string path = "/d/shot-" + std::to_string(i) + ".png";
    Json boxAttrs = {{"type", "checkbox"}, {"data-path", path}};
    // The default of -1 equals no index and leaves every box unticked.
    if (i == ticked) {
      // A boolean HTML attribute counts by being present, so an empty value ticks the box.
      boxAttrs["checked"] = "";
    }
    // This button has neither data-action nor data-path, so a selector for the Remove button has
    // to name its action. Json::array keeps the single child wrapped in a list, the form that the
    // runtime demands for children.
    const Json help = element("div", Json::array({"action-help"}), Json::object(),
                              Json::array({element("button", Json::array(), {{"type", "button"}}, {}, "i")}));
    const Json actions =
        element("div", Json::array({"backlog-actions"}), Json::object(),
                Json::array({element("button", Json::array({"secondary", "ignore-btn"}),
                                     {{"type", "button"}, {"data-action", "ignore"}, {"data-path", path}}, {},
                                     "Remove"),
                             help, element("input", Json::array(), boxAttrs)}));
    items.push_back(element(
        "li", Json::array({"backlog-item"}), Json::object(),
        Json::array(
            {element("img", Json::array({"backlog-thumb"}), {{"src", ""}, {"data-path", path}}),
             element("div", Json::array({"backlog-meta"}), Json::object(),
                     Json::array({element("p", Json::array({"backlog-name"}), Json::object(), {}, path)})),
             actions})));
  }
  // Both patches travel in one list, so a rebuild also repeats the class patch on a list that
  // already has the class; that must change nothing.
  Json patches = Json::array();
  patches.push_back(
      {{"op", "class"}, {"id", "backlog-list"}, {"name", "backlog-list--scroll"}, {"on", true}});
  // The entries replace the old ones as a whole. No element of the earlier list is named here, so
  // keeping the scroll position and the focus is up to the runtime.
  patches.push_back({{"op", "children"}, {"id", "backlog-list"}, {"children", std::move(items)}});
  return patches;
}

// Where the list is scrolled to, and what has the focus: [scrollTop, tag, type, data-action, data-path].
constexpr const char* kListView = R"((() => {
  const list = document.getElementById('backlog-list');
  const el = document.activeElement;
  return [list.scrollTop, el.tagName, el.getAttribute('type'), el.getAttribute('data-action'),
          el.getAttribute('data-path')];
})())";

// Scrolls the list, puts the focus on a control, sends the whole list again and expects the same
// scroll position and a matching control with the focus. The match is judged by tag, type, action
// and path, since the element itself may be a new one.
TEST_F(PatchRuntimeTest, ARebuiltListKeepsItsScrollAndTheFocusedControl) {
  applyAndSettle(queueList(12));
  // The browser limits scrollTop to the scrollable range, so the value is read back: top can be
  // less than the 700 asked for, and later comparisons use what was really reached.
  const int top = eval(R"((() => {
    const list = document.getElementById('backlog-list');
    list.scrollTop = 700;
    return list.scrollTop;
  })())")
                      .get<int>();
  // If the list could not scroll, top would be 0 and would stay 0 after any rebuild, so the checks
  // below would prove nothing.
  ASSERT_GT(top, 300) << "the list scrolls";
  const struct {
    const char* name;
    // Relative to the list: the loop puts "#backlog-list " in front of it.
    const char* focus;  // selector of the control the user is on
    // A null stands for an attribute that the control lacks, such as data-action on a check box.
    Json focused;       // [tag, type, data-action, data-path] after the rebuild
  } cases[] = {
      {"a check box", "input[data-path='/d/shot-7.png']",
       Json::array({"INPUT", "checkbox", nullptr, "/d/shot-7.png"})},
      {"a Remove button", "button[data-action='ignore'][data-path='/d/shot-6.png']",
       Json::array({"BUTTON", "button", "ignore", "/d/shot-6.png"})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // preventScroll stops the browser from bringing the control into view, which could move the
    // list away from top before the rebuild. The closing true gives the script a plain value, as
    // focus() returns undefined.
    eval("document.querySelector(" + jsString("#backlog-list " + std::string(c.focus)) +
         ").focus({preventScroll: true}); true");
    // Ticking another entry sends the whole list again.
    applyAndSettle(queueList(12, 3));
    // Scroll position and focus are read in one script, so both describe the same moment.
    Json view = eval(kListView);
    EXPECT_EQ(view[0], top);
    // Drops scrollTop from the front; the four values left line up with c.focused.
    view.erase(0);
    EXPECT_EQ(view, c.focused);
    // The first list had no box ticked, so a ticked shot-3 shows that the new list really arrived
    // and the kept scroll position is not just that of an untouched page.
    EXPECT_EQ(eval("document.querySelector('#backlog-list input[data-path=\"/d/shot-3.png\"]').checked"),
              true);
  }

  // The control is gone after the rebuild: nothing in the list takes the focus.
  eval("document.querySelector('#backlog-list input[data-path=\"/d/shot-11.png\"]').focus(); true");
  // Eleven entries end at shot-10, so the focused shot-11 has no counterpart to hand the focus to.
  applyAndSettle(queueList(11));
  // Asks about the whole list, so the focus moving to a neighbouring entry would fail as well.
  EXPECT_EQ(eval("document.getElementById('backlog-list').contains(document.activeElement)"), false);
  EXPECT_TRUE(messagesOfType("error").empty());
}

// Outside text such as file names must never become markup.
TEST_F(PatchRuntimeTest, TextPatchesNeverCreateElements) {
  // The first three strings would create elements if they were parsed as HTML, and each would set
  // gbxHit to its own number if its script ran. The last has only entities: parsed, it would read
  // "<b>bold</b> & more" without creating an element, so just the text comparison can catch it.
  const char* hostile[] = {
      "<img src=x onerror=\"window.gbxHit=1\">.png",
      "<script>window.gbxHit=2</script>",
      "\"><svg onload=window.gbxHit=3>",
      "&lt;b&gt;bold&lt;/b&gt; &amp; more",
  };
  // Taken before the first patch and used as the base for every string.
  const int elementsBefore = eval("document.getElementsByTagName('*').length").get<int>();
  for (const char* text : hostile) {
    SCOPED_TRACE(text);
    Json patches = Json::array();
    // Each string goes in by four routes: the text op, the text of a described element, a bare
    // text node and an attribute value.
    patches.push_back({{"op", "text"}, {"id", "ignore-confirm-filename"}, {"text", text}});
    patches.push_back(
        {{"op", "children"},
         {"id", "dirs-list"},
         {"children", Json::array({{{"tag", "li"}, {"text", text}}, {{"tag", "#text"}, {"text", text}}})}});
    patches.push_back({{"op", "attr"}, {"id", "image-preview-image"}, {"name", "alt"}, {"value", text}});
    applyAndSettle(patches);
    // loose is null when the last child is not a text node, so a string that became an element
    // fails that comparison too.
    const Json shown = eval(R"((() => {
      const name = document.getElementById('ignore-confirm-filename');
      const dirs = document.getElementById('dirs-list');
      return {name: name.textContent, nameElements: name.childElementCount,
              item: dirs.firstElementChild.textContent, itemElements: dirs.firstElementChild.childElementCount,
              loose: dirs.lastChild.nodeType === Node.TEXT_NODE ? dirs.lastChild.data : null,
              alt: document.getElementById('image-preview-image').alt,
              all: document.getElementsByTagName('*').length, hit: typeof window.gbxHit};
    })())");
    EXPECT_EQ(shown["name"], text);
    EXPECT_EQ(shown["nameElements"], 0);
    EXPECT_EQ(shown["item"], text);
    EXPECT_EQ(shown["itemElements"], 0);
    EXPECT_EQ(shown["loose"], text);
    EXPECT_EQ(shown["alt"], text);
    // Holds in every round, not just the first, because the children patch replaces the item of
    // the previous string instead of adding a second one.
    EXPECT_EQ(shown["all"], elementsBefore + 1);  // the one list item
    // typeof works on a property that was never set, and gives "undefined" as long as none of the
    // strings has run.
    EXPECT_EQ(shown["hit"], "undefined");
  }
}

// One patch that has to be refused as a whole; the test wraps it in a list of its own.
struct RefusedCase {
  const char* name;
  Json patch;
  // Searched for as a substring, so the wording around it, such as the patch's position, is free
  // to differ.
  const char* reason;  // part of the reported problem
};

// Each patch must cause exactly one error message and leave the body's markup identical. The table
// covers ids, ops, tags, attribute names, addresses, value types, style properties and the shape
// of lists.
TEST_F(PatchRuntimeTest, RefusedPatchesLeaveThePageAsItWasAndAreReported) {
  // In the deep bad tag row the first item is fine and the iframe sits inside the second, so the
  // whole description has to be refused before the list changes. The address
  // "/thumb/../index.html" begins like a thumbnail but resolves to /index.html, so its opening
  // characters do not decide. An image in a data address is refused just like an HTML one.
  const RefusedCase cases[] = {
      {"unknown id", {{"op", "text"}, {"id", "no-such-element"}, {"text", "x"}}, "unknown element id"},
      {"unknown op", {{"op", "html"}, {"id", "dirs-list"}, {"html", "<b>x</b>"}}, "unknown op"},
      {"script tag",
       Json::parse(R"({"op":"children","id":"dirs-list","children":[{"tag":"script","text":"1"}]})"),
       "tag not allowed: script"},
      {"deep bad tag", Json::parse(R"({"op":"children","id":"dirs-list","children":[{"tag":"li","text":"ok"},
                      {"tag":"li","children":[{"tag":"iframe"}]}]})"),
       "tag not allowed: iframe"},
      {"event handler in a description",
       Json::parse(
           R"({"op":"children","id":"dirs-list","children":[{"tag":"img","attrs":{"onerror":"window.gbxHit = 4"}}]})"),
       "attribute not allowed: onerror"},
      {"event handler by attr",
       {{"op", "attr"}, {"id", "dirs-list"}, {"name", "onclick"}, {"value", "x()"}},
       "attribute not allowed: onclick"},
      {"inline style attribute",
       {{"op", "attr"}, {"id", "dirs-list"}, {"name", "style"}, {"value", "color:red"}},
       "attribute not allowed: style"},
      {"script address",
       {{"op", "attr"}, {"id", "image-preview-image"}, {"name", "src"}, {"value", "javascript:x()"}},
       "address not allowed"},
      {"remote address",
       {{"op", "attr"},
        {"id", "image-preview-image"},
        {"name", "src"},
        {"value", "https://example.com/a.png"}},
       "address not allowed"},
      {"data address that is no image",
       {{"op", "attr"}, {"id", "image-preview-image"}, {"name", "src"}, {"value", "data:text/html,<b>x</b>"}},
       "address not allowed"},
      {"data image",
       {{"op", "attr"},
        {"id", "image-preview-image"},
        {"name", "src"},
        {"value", "data:image/png;base64,iVBORw0KGgo="}},
       "address not allowed"},
      {"page of its own origin that is no picture",
       {{"op", "attr"}, {"id", "image-preview-image"}, {"name", "src"}, {"value", "/thumb/../index.html"}},
       "address not allowed"},
      {"number as attribute value",
       {{"op", "attr"}, {"id", "dirs-list"}, {"name", "title"}, {"value", 5}},
       "needs text"},
      {"style property off the list",
       {{"op", "style"}, {"id", "dirs-list"}, {"name", "background-image"}, {"value", "url(https://x)"}},
       "style property not allowed"},
      {"checked on a list", {{"op", "checked"}, {"id", "dirs-list"}, {"checked", true}}, "has no checked"},
      {"classes as text",
       Json::parse(R"({"op":"children","id":"dirs-list","children":[{"tag":"li","classes":"a b"}]})"),
       "classes must be a list"},
      {"children as an object", Json::parse(R"({"op":"children","id":"dirs-list","children":{"tag":"li"}})"),
       "children must be a list"},
  };
  // Gives the list something to lose: a patch that emptied the list before finding its bad child
  // would remove "kept" and change the markup.
  applyAndSettle(
      Json::parse(R"([{"op":"children","id":"dirs-list","children":[{"tag":"li","text":"kept"}]}])"));
  // innerHTML covers elements, attributes and text, but not live properties such as checked or
  // value.
  const std::string pageBefore = eval("document.body.innerHTML").get<std::string>();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A JSON dump is also a valid script literal, so the patch is pasted straight into the call.
    // Asking for length turns the result into a plain number; the reason is read from the message
    // instead.
    const std::vector<Json> messages = messagesCausedBy("gbxApply([" + c.patch.dump() + "]).length");
    // Stops the test here on any other count, because the next lines index the first message.
    ASSERT_EQ(messages.size(), 1U);
    EXPECT_EQ(messages[0]["type"], "error");
    // Names the function that refused the patch, not a source file.
    EXPECT_EQ(messages[0]["filename"], "gbxApply");
    EXPECT_NE(messages[0]["message"].get<std::string>().find(c.reason), std::string::npos)
        << messages[0].dump();
    // Compared with the one copy taken before the loop, so a change left by an earlier case would
    // also fail the later ones.
    EXPECT_EQ(eval("document.body.innerHTML"), pageBefore);
  }
}

// A bad patch sits between two good ones; both must take effect, and the returned list must hold
// just the one problem.
TEST_F(PatchRuntimeTest, ARefusedPatchDoesNotStopTheOthersInItsList) {
  const Json problems = eval(R"(gbxApply([
    {"op":"text","id":"processed-total","text":"7"},
    {"op":"text","id":"missing","text":"x"},
    {"op":"text","id":"last-sync-time","text":"later"}]))");
  // Positions count from 0: the missing id is in the second patch, hence "patch 1".
  EXPECT_EQ(problems, Json::array({"patch 1: unknown element id \"missing\""}));
  EXPECT_EQ(eval("document.getElementById('processed-total').textContent"), "7");
  EXPECT_EQ(eval("document.getElementById('last-sync-time').textContent"), "later");
  // The posted message carries the same position in its lineno field.
  EXPECT_EQ(waitForMessage("error")["lineno"], 1);
}

// The accepting side of the address rule: paths on the page's own origin, short or in full, and
// the empty address that clears the picture.
TEST_F(PatchRuntimeTest, AllowedImageAddresses) {
  // The thumb and preview addresses end in 32 hexadecimal digits.
  const char* addresses[] = {"/assets/logo.png", "glimmerbox://localhost/assets/logo.png",
                             "glimmerbox://localhost/thumb/0123456789abcdef0123456789abcdef",
                             "glimmerbox://localhost/preview/0123456789abcdef0123456789abcdef", ""};
  for (const char* address : addresses) {
    SCOPED_TRACE(address);
    // Calls gbxApply itself to see its list of problems, which must be empty; jsString turns the
    // address into a quoted script string.
    const Json problems = eval(
        "gbxApply([{op:'attr', id:'image-preview-image', name:'src', value:" + jsString(address) + "}])");
    EXPECT_EQ(problems, Json::array());
    // getAttribute returns the address as it was written, whereas the src property would give
    // "/assets/logo.png" resolved to a full address.
    EXPECT_EQ(eval("document.getElementById('image-preview-image').getAttribute('src')"), address);
  }
}

}  // namespace
}  // namespace gbx::test
