// What the view runtime forwards to the program, in the real web view: clicks,
// switch changes, list clicks and changes, backdrop clicks, the email form's
// submit, window focus and script errors.
#include <gtest/gtest.h>

#include "e2e/page/page_test.hpp"

namespace gbx::test {
namespace {

using PageMessagesTest = PageTest;

// One queue row as a children patch builds it. The thumbnail, the Remove button and the check box
// carry data-path, and only the button has data-action. The name and the help trigger carry
// neither, so the list test can show that clicks on them are not forwarded.
const char* const kQueueItem = R"([{"op":"children","id":"backlog-list","children":[
  {"tag":"li","classes":["backlog-item"],"children":[
    {"tag":"img","classes":["backlog-thumb"],"attrs":{"alt":"Screenshot preview","src":"","data-path":"/d/Shot 1.png"}},
    {"tag":"div","classes":["backlog-meta"],"children":[{"tag":"p","classes":["backlog-name"],"text":"Shot 1.png"}]},
    {"tag":"div","classes":["backlog-actions"],"children":[
      {"tag":"button","classes":["secondary","ignore-btn"],
       "attrs":{"type":"button","data-action":"ignore","data-path":"/d/Shot 1.png"},"text":"Remove"},
      {"tag":"div","classes":["action-help"],"children":[
        {"tag":"button","classes":["action-help__trigger"],"attrs":{"type":"button"},"text":"i"}]},
      {"tag":"input","attrs":{"type":"checkbox","data-path":"/d/Shot 1.png"}}]}]}]}])";

// One script to run and the exact JSON array of messages it must cause. An empty array means that
// the page must stay silent.
struct MessageCase {
  const char* name;
  std::string script;
  Json expected;  // the messages, in order
};

class MessagesTable : public PageMessagesTest {
 protected:
  // Runs the cases in order on the same page, so a case starts from the state the one before it
  // left. Messages do not carry over, since messagesCausedBy empties the list around each script.
  void check(std::initializer_list<MessageCase> cases) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      // The vector becomes a JSON array and is compared whole, so a message too many, another
      // order or an extra field in a message also fails the case.
      EXPECT_EQ(Json(messagesCausedBy(c.script)), c.expected);
    }
  }
};

// A click on the label must be reported with the id of the button around it, not as a click on the
// label. The last case disables the button and clicks it in one script; a browser fires no click
// event for click() on a disabled button, so nothing is posted.
TEST_F(MessagesTable, ClicksOnControls) {
  check({
      {"a button", "document.getElementById('nav-settings-btn').click()",
       Json::parse(R"([{"type":"click","id":"nav-settings-btn"}])")},
      {"the label inside a button", "document.querySelector('#nav-dashboard-btn .nav-label').click()",
       Json::parse(R"([{"type":"click","id":"nav-dashboard-btn"}])")},
      {"a button inside an overlay", "document.getElementById('signin-reminder-close').click()",
       Json::parse(R"([{"type":"click","id":"signin-reminder-close"}])")},
      {"a text with no control", "document.getElementById('processed-total').click()", Json::array()},
      {"a disabled button",
       "gbxApply([{op:'disabled', id:'backlog-upload-btn', disabled:true}]);"
       "document.getElementById('backlog-upload-btn').click()",
       Json::array()},
  });
}

// The first two cases build on each other: the switch starts off, the click on its row gives
// checked true, and the second click gives false. The row is a label, which passes its click on to
// the switch, yet exactly one change message and no click message may come out. Setting checked
// from a script fires no change event, so the patch stays silent.
TEST_F(MessagesTable, SwitchesReportTheirNewState) {
  check({
      {"a click on the row flips the switch",
       "document.getElementById('auto-sync-toggle').closest('label').click()",
       Json::parse(R"([{"type":"change","id":"auto-sync-toggle","checked":true}])")},
      {"and back", "document.getElementById('auto-sync-toggle').click()",
       Json::parse(R"([{"type":"change","id":"auto-sync-toggle","checked":false}])")},
      {"a patch is no user change", "gbxApply([{op:'checked', id:'notifications-toggle', checked:true}])",
       Json::array()},
  });
}

// Messages from inside a list carry the id of the list, and the path comes from data-path on the
// clicked element. The thumbnail has a path but no data-action, so its action is the empty text.
// The Remove case also adds a listener that notes whether the click's default action was
// prevented; once removes it after that click, so the later cases cannot overwrite the note.
TEST_F(MessagesTable, ClicksAndChangesInsideLists) {
  applyAndSettle(Json::parse(kQueueItem));
  check({
      {"the Remove button",
       "window.gbxPrevented = null;"
       "document.addEventListener('click', (e) => { window.gbxPrevented = e.defaultPrevented; }, {once: "
       "true});"
       "document.querySelector('.ignore-btn').click()",
       Json::parse(
           R"([{"type":"list-click","id":"backlog-list","action":"ignore","path":"/d/Shot 1.png","tag":"button"}])")},
      {"the thumbnail", "document.querySelector('.backlog-thumb').click()",
       Json::parse(
           R"([{"type":"list-click","id":"backlog-list","action":"","path":"/d/Shot 1.png","tag":"img"}])")},
      {"the name", "document.querySelector('.backlog-name').click()", Json::array()},
      {"the help trigger", "document.querySelector('.action-help__trigger').click()", Json::array()},
      {"the check box", "document.querySelector('#backlog-list input').click()",
       Json::parse(R"([{"type":"list-change","id":"backlog-list","path":"/d/Shot 1.png","checked":true}])")},
  });
  // Still the value from the Remove button's click. It was set to null beforehand, so a listener
  // that never ran would fail here too.
  EXPECT_EQ(eval("window.gbxPrevented"), true);
  // The check box's own default action (ticking) is left alone.
  EXPECT_EQ(eval("document.querySelector('#backlog-list input').checked"), true);
}

// Clicks on the dialog and its text bubble up through the overlay, so the overlay must look at the
// click's target and not just at its arrival. Answering bubbled clicks would make the last two
// cases fail.
TEST_F(MessagesTable, BackdropClicksCountOnlyOnTheBackdropItself) {
  applyAndSettle(Json::parse(R"([{"op":"hidden","id":"ignore-confirm-overlay","hidden":false}])"));
  check({
      {"the backdrop", "document.getElementById('ignore-confirm-overlay').click()",
       Json::parse(R"([{"type":"backdrop","id":"ignore-confirm-overlay"}])")},
      {"the dialog", "document.querySelector('#ignore-confirm-overlay .confirm-modal').click()",
       Json::array()},
      {"the dialog's text", "document.getElementById('ignore-confirm-text').click()", Json::array()},
  });
}

// The click() calls in the table go straight to an element and ignore what lies on top of it. This
// test checks the layout instead: a point near the corner must hit the overlay, and the middle of
// the view, (600, 400) in a view of 1200 by 800, must lie inside the dialog.
TEST_F(PageMessagesTest, RealClickOnTheBackdropAndTheDialog) {
  applyAndSettle(Json::parse(R"([{"op":"hidden","id":"subscription-alert-overlay","hidden":false}])"));
  // elementFromPoint shows what a real click at that point would hit.
  EXPECT_EQ(eval("document.elementFromPoint(10, 10).id"), "subscription-alert-overlay");
  EXPECT_EQ(
      eval("document.elementFromPoint(innerWidth / 2, innerHeight / 2).closest('.confirm-modal') !== null"),
      true);
}

// Fills both fields through patches, then submits in two ways that must give the same message. The
// cases are split over two check calls because each Enter overwrites window.gbxPrevented, which
// has to be read in between.
TEST_F(MessagesTable, EmailFormSubmits) {
  applyAndSettle(Json::parse(R"([{"op":"hidden","id":"email-signin-overlay","hidden":false},
                                 {"op":"value","id":"email-signin-input","value":"  ada@example.com "},
                                 {"op":"value","id":"password-signin-input","value":"p4ss word"}])"));
  // A function expression in parentheses, so appending ('password-signin-input') calls it with
  // that id. The event must be cancelable, or preventDefault would leave defaultPrevented false. A
  // key event made by a script triggers no submit by the browser itself, so a message can only
  // come from the page's own key handling.
  const char* enterIn = R"((function (id) {
      const e = new KeyboardEvent('keydown', {key: 'Enter', bubbles: true, cancelable: true});
      document.getElementById(id).dispatchEvent(e);
      window.gbxPrevented = e.defaultPrevented;
    }))";
  // An email field drops surrounding white space itself; the password is sent as typed.
  const Json submitted =
      Json::parse(R"([{"type":"email-submit","email":"ada@example.com","password":"p4ss word"}])");
  // The Enter case stays last, because the flag read after this call is the one it sets.
  check({
      {"the Sign in button", "document.getElementById('email-signin-submit').click()", submitted},
      {"Enter in the password field", std::string(enterIn) + "('password-signin-input')", submitted},
  });
  // Enter in the password field is handled by the page, which also stops its default action.
  EXPECT_EQ(eval("window.gbxPrevented"), true);
  // Enter in the email field comes first and sets window.gbxPrevented; the two cases after it
  // leave the flag alone, so it can be read once they are done.
  check({{"Enter in the email field", std::string(enterIn) + "('email-signin-input')", Json::array()},
         {"another key",
          "document.getElementById('password-signin-input').dispatchEvent("
          "new KeyboardEvent('keydown', {key: 'a', bubbles: true, cancelable: true}))",
          Json::array()},
         {"Cancel is a plain click", "document.getElementById('email-signin-cancel').click()",
          Json::parse(R"([{"type":"click","id":"email-signin-cancel"}])")}});
  EXPECT_EQ(eval("window.gbxPrevented"), false);
}

// A focus event does not bubble, so a plain listener on the window does not hear an element gain
// the focus. A capturing listener would, and the second case guards against that.
TEST_F(MessagesTable, WindowFocusButNotElementFocus) {
  check({
      {"the window", "window.dispatchEvent(new FocusEvent('focus'))", Json::parse(R"([{"type":"focus"}])")},
      {"an element", "document.getElementById('signin-btn').focus()", Json::array()},
  });
}

// Gives the focus and takes it away first, so that the last call is a real change from unfocused
// to focused.
TEST_F(PageMessagesTest, TheWindowGainingTheFocusIsReported) {
  page().setWindowFocused(true);
  page().setWindowFocused(false);
  // The loss of focus reaches the page with a delay, so the page itself is asked until it agrees.
  ASSERT_TRUE(page().runUntil([&] { return eval("document.hasFocus()") == false; }))
      << "the focus did not leave";
  // Drops any focus message from the first round, which would otherwise satisfy the wait below at
  // once.
  page().clearMessages();
  page().setWindowFocused(true);
  EXPECT_EQ(waitForMessage("focus"), Json({{"type", "focus"}}));
}

struct ErrorCase {
  const char* name;
  const char* script;
  Json expected;                    // fields the message must have
  std::vector<const char*> absent;  // fields it must not have
};

// The throws run from setTimeout, outside the evaluated script, so they reach the window as errors
// and do not make eval itself fail. The rejections end in 0, so that the script's value is a plain
// number and not the promise. An object without a prototype has no toString and cannot be turned
// into text the usual way, yet a reason must still be reported.
TEST_F(PageMessagesTest, ScriptErrorsAndUnhandledRejectionsAreForwarded) {
  const ErrorCase cases[] = {
      {"thrown error",
       "setTimeout(() => { throw new TypeError('boom'); }, 0)",
       Json::parse(R"({"type":"error","errorName":"TypeError","errorMessage":"boom"})"),
       {}},
      {"thrown text",
       "setTimeout(() => { throw 'plain words'; }, 0)",
       Json::parse(R"({"type":"error"})"),
       {"errorName", "errorMessage"}},
      {"rejected error",
       "Promise.reject(new RangeError('out of range')); 0",
       Json::parse(
           R"({"type":"rejection","reason":"out of range","reasonType":"object","reasonName":"RangeError"})"),
       {}},
      {"rejected text",
       "Promise.reject('no'); 0",
       Json::parse(R"({"type":"rejection","reason":"no","reasonType":"string"})"),
       {"reasonName"}},
      {"rejected number",
       "Promise.reject(42); 0",
       Json::parse(R"({"type":"rejection","reason":"42","reasonType":"number"})"),
       {"reasonName"}},
      {"rejected nothing",
       "Promise.reject(); 0",
       Json::parse(R"({"type":"rejection","reason":"undefined","reasonType":"undefined"})"),
       {"reasonName"}},
      {"rejected object without a prototype",
       "Promise.reject(Object.create(null)); 0",
       Json::parse(R"({"type":"rejection","reason":"[object Object]","reasonType":"object"})"),
       {"reasonName"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Several cases wait for the same type; without this, the second rejection would be answered
    // with the message of the first.
    page().clearMessages();
    eval(c.script);
    // Waits by type and not through messagesCausedBy, because a timer or a rejection may report
    // only after a marker posted right behind the script.
    const Json message = waitForMessage(c.expected["type"].get<std::string>());
    // Only the listed fields are compared, so a message may carry more than these.
    for (const auto& [key, value] : c.expected.items()) {
      EXPECT_EQ(message[key], value) << key << " in " << message.dump();
    }
    for (const char* key : c.absent) {
      EXPECT_FALSE(message.contains(key)) << key << " in " << message.dump();
    }
    // Where an error is placed depends on the engine and on how the script was run, so only the
    // types of these fields are checked.
    if (message["type"] == "error") {
      EXPECT_TRUE(message["message"].is_string());
      EXPECT_TRUE(message["filename"].is_string());
      EXPECT_TRUE(message["lineno"].is_number());
      EXPECT_TRUE(message["colno"].is_number());
    }
  }
}

}  // namespace
}  // namespace gbx::test
