/*
 * Tests DomModel, the in-memory page that controller tests draw into. Markup is parsed into
 * elements with ids; apply then takes a JSON array of patches, changes the elements they name, and
 * throws on a patch the page would not carry out. Queries read the result back, snapshot gives a
 * string for comparing two pages, and send and userSetChecked pass messages the other way, to
 * handlers added with onMessage. The fixture gives each test its own model of the same small page,
 * so patches do not carry over.
 */
#include "support/controller/dom_model.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace gbx::test {
namespace {

// Holds the awkward cases a parser must cope with: tags written inside a script and a comment,
// unclosed li elements, self-closing SVG shapes, an unquoted attribute and flags without a value.
constexpr const char* kMarkup = R"(<!doctype html>
<html lang="en"><head><title>T</title>
<script>if (a < b && c) { document.write("<p id='fake'>"); }</script>
<style>.x > .y { color: red }</style></head>
<body>
  <!-- <div id="commented-out"></div> -->
  <section id="panel" class="card card--wide">
    <h2 class="title">Fish &amp; Chips &lt;3 &#8364;&#x20AC; &middot;</h2>
    <p id="summary">Stopped</p>
    <div id="fill" style="width: 0%; opacity: 0.5"></div>
    <ul id="list"><li>one<li>two</ul>
    <img id="logo" src="data:image/png;base64,AAAA" alt="Logo">
    <svg id="icon" viewBox="0 0 10 10"><rect x="1" y="1" width="3" height="3"/><rect x="5" y="1"/></svg>
    <label><input id="toggle" type="checkbox" checked><span class="slider"></span></label>
    <button id="go" disabled>Go</button>
    <input id="name" type=text value="ann">
  </section>
  <div id="overlay" hidden><button id="inner">Close</button></div>
</body></html>)";

class DomModelTest : public ::testing::Test {
 protected:
  DomModel dom = DomModel::fromHtml(kMarkup);
};

TEST_F(DomModelTest, MarkupSeedsIdsTextClassesFlagsAndStyles) {
  EXPECT_EQ(dom.text("summary"), "Stopped");
  EXPECT_TRUE(dom.hasClass("panel", "card--wide"));
  EXPECT_FALSE(dom.hasClass("panel", "card--active"));
  EXPECT_TRUE(dom.checked("toggle"));
  EXPECT_TRUE(dom.disabled("go"));
  EXPECT_EQ(dom.value("name"), "ann");
  EXPECT_EQ(dom.style("fill", "width"), "0%");
  EXPECT_EQ(dom.attr("logo", "alt"), "Logo");
  // A missing attribute reads as nullopt, whereas a missing element makes the query throw.
  EXPECT_EQ(dom.attr("summary", "alt"), std::nullopt);
  EXPECT_TRUE(dom.hidden("overlay"));
  // hidden looks at the element's own flag and visible also at its ancestors, so the button inside
  // the hidden overlay is not hidden but not visible either.
  EXPECT_FALSE(dom.hidden("inner"));
  EXPECT_FALSE(dom.visible("inner"));
  EXPECT_TRUE(dom.visible("go"));
  EXPECT_FALSE(dom.has("commented-out"));
  // Script content is plain text, so the p tag in the string it writes makes no element.
  EXPECT_FALSE(dom.has("fake"));
  // The second li closes the first, giving two siblings rather than one nested in the other.
  EXPECT_EQ(dom.children("list"), (Json::parse(R"([{"tag":"li","text":"one"},{"tag":"li","text":"two"}])")));
  EXPECT_EQ(dom.children("icon").size(), 2U);
}

TEST_F(DomModelTest, CharacterReferencesAreDecoded) {
  // The decimal and the hexadecimal reference both name the euro sign: 8364 is 0x20AC.
  EXPECT_NE(dom.snapshot().find("Fish & Chips <3 €€ ·"), std::string::npos);
}

TEST_F(DomModelTest, PatchesChangeTheElementsTheyName) {
  dom.apply(Json::parse(R"([
    {"op":"text","id":"summary","text":"<b>Active</b>"},
    {"op":"hidden","id":"overlay","hidden":false},
    {"op":"class","id":"panel","name":"card--active","on":true},
    {"op":"class","id":"panel","name":"card","on":false},
    {"op":"checked","id":"toggle","checked":false},
    {"op":"disabled","id":"go","disabled":false},
    {"op":"value","id":"name","value":"bob"},
    {"op":"attr","id":"logo","name":"alt","value":"Other"},
    {"op":"attr","id":"logo","name":"src","value":null},
    {"op":"style","id":"fill","name":"width","value":"42%"},
    {"op":"style","id":"fill","name":"opacity","value":null},
    {"op":"focus","id":"name"}
  ])"));
  // Text patches are not parsed as markup, so the angle brackets survive and the element holds one
  // text node.
  EXPECT_EQ(dom.text("summary"), "<b>Active</b>");
  EXPECT_EQ(dom.children("summary"), Json::parse(R"([{"tag":"#text","text":"<b>Active</b>"}])"));
  EXPECT_TRUE(dom.visible("inner"));
  // The panel starts as card card--wide; adding appends card--active, and removing card leaves the
  // others in order.
  EXPECT_EQ(dom.classes("panel"), (std::vector<std::string>{"card--wide", "card--active"}));
  EXPECT_FALSE(dom.checked("toggle"));
  EXPECT_FALSE(dom.disabled("go"));
  EXPECT_EQ(dom.value("name"), "bob");
  EXPECT_EQ(dom.attr("logo", "alt"), "Other");
  EXPECT_EQ(dom.attr("logo", "src"), std::nullopt);
  EXPECT_EQ(dom.style("fill", "width"), "42%");
  // A null value removes the property, as it does for the src attribute above.
  EXPECT_EQ(dom.style("fill", "opacity"), std::nullopt);
  EXPECT_EQ(dom.focused(), "name");
  // The twelve patches went in with one apply call, and applied() keeps one entry for the call.
  EXPECT_EQ(dom.applied().size(), 1U);
}

TEST_F(DomModelTest, ChildrenAreBuiltFromDescriptionsWithTextNodes) {
  const Json children = Json::parse(R"([
    {"tag":"span","classes":["watcher-pulse"]},
    {"tag":"#text","text":"Active"},
    {"tag":"LI","classes":["item"],"attrs":{"data-path":"/a b.png","checked":true,"title":false},"text":"Shot",
     "children":[{"tag":"span","text":" more"}]},
    {"tag":"input","attrs":{"type":"checkbox","checked":""}}
  ])");
  dom.apply(Json::array({{{"op", "children"}, {"id", "summary"}, {"children", children}}}));
  // The text is that of the descendants in order: an empty span, Active, Shot, more, and an input
  // without text.
  EXPECT_EQ(dom.text("summary"), "ActiveShot more");
  const Json built = dom.children("summary");
  // Members absent from the description stay absent when read back, so a span without attrs
  // compares equal to its source.
  EXPECT_EQ(built[0], children[0]);
  EXPECT_EQ(built[1], children[1]);
  // Tags are lower-cased; true sets an attribute empty and false leaves it out.
  EXPECT_EQ(built[2],
            Json::parse(R"({"tag":"li","classes":["item"],"attrs":{"data-path":"/a b.png","checked":""},
                                     "children":[{"tag":"#text","text":"Shot"},{"tag":"span","text":" more"}]})"));
  EXPECT_EQ(built[3]["attrs"]["checked"], "");
}

TEST_F(DomModelTest, ChildrenReplaceMarkupChildrenAndTheirIds) {
  auto dom2 = DomModel::fromHtml(R"(<div id="outer"><p id="inner">x</p></div>)");
  dom2.apply(Json::parse(R"([{"op":"children","id":"outer","children":[{"tag":"p","text":"y"}]}])"));
  // The id must go with the element that carried it, or later queries would find a node no longer
  // on the page.
  EXPECT_FALSE(dom2.has("inner"));
  EXPECT_EQ(dom2.text("outer"), "y");
}

TEST_F(DomModelTest, AttributesFollowTheRuntimeRules) {
  dom.apply(Json::parse(R"([
    {"op":"attr","id":"logo","name":"src","value":"glimmerbox://localhost/thumb/1234"},
    {"op":"attr","id":"go","name":"data-action","value":"ignore"},
    {"op":"attr","id":"go","name":"aria-label","value":true},
    {"op":"attr","id":"go","name":"disabled","value":false}
  ])"));
  EXPECT_EQ(dom.attr("logo", "src"), "glimmerbox://localhost/thumb/1234");
  EXPECT_EQ(dom.attr("go", "data-action"), "ignore");
  // true becomes the empty string and false removes the attribute, which is why the button is
  // enabled again.
  EXPECT_EQ(dom.attr("go", "aria-label"), "");
  EXPECT_FALSE(dom.disabled("go"));
  // These sources are relative or on localhost and lie under assets, thumb or preview; an empty
  // one is accepted too.
  for (const char* src : {"/assets/logo.png", "assets/logo.png", "glimmerbox://localhost/thumb/1",
                          "/preview/2", "//localhost/thumb/3", ""}) {
    EXPECT_NO_THROW(
        dom.apply(Json::array({{{"op", "attr"}, {"id", "logo"}, {"name", "src"}, {"value", src}}})))
        << src;
  }
}

TEST_F(DomModelTest, PatchesThePageWouldNotCarryOutThrow) {
  // The J delimiter is needed because some entries contain a parenthesis followed by a quote,
  // which would end a plain raw string. Keep the entries valid JSON: the parse runs inside the
  // checked statement, so its own exception would count as a refusal.
  const char* refused[] = {
      R"J([{"op":"text","id":"no-such-id","text":"x"}])J",
      R"J([{"op":"blink","id":"summary"}])J",
      R"J([{"op":"text","text":"x"}])J",
      R"J([{"op":"text","id":"summary","text":5}])J",
      R"J([{"op":"hidden","id":"summary","hidden":"yes"}])J",
      R"J([{"op":"class","id":"panel","name":"a b","on":true}])J",
      R"J([{"op":"checked","id":"go","checked":true}])J",
      R"J([{"op":"disabled","id":"summary","disabled":true}])J",
      R"J([{"op":"value","id":"summary","value":"x"}])J",
      R"J([{"op":"attr","id":"logo","name":"onerror","value":"alert(1)"}])J",
      R"J([{"op":"attr","id":"summary","name":"id","value":"renamed"}])J",
      R"J([{"op":"attr","id":"summary","name":"hidden","value":true}])J",
      R"J([{"op":"attr","id":"logo","name":"src","value":"javascript:alert(1)"}])J",
      R"J([{"op":"attr","id":"logo","name":"src","value":"https://example.com/x.png"}])J",
      R"J([{"op":"attr","id":"logo","name":"src","value":"data:text/html,<b>x</b>"}])J",
      R"J([{"op":"attr","id":"logo","name":"src","value":"data:image/png;base64,iVBORw0KGgo="}])J",
      R"J([{"op":"attr","id":"logo","name":"src","value":"blob:glimmerbox://localhost/1"}])J",
      R"J([{"op":"attr","id":"logo","name":"src","value":"/index.html"}])J",
      R"J([{"op":"attr","id":"logo","name":"src","value":"/thumb/../index.html"}])J",
      R"J([{"op":"attr","id":"logo","name":"src","value":"//evil.example/assets/x.png"}])J",
      R"J([{"op":"attr","id":"logo","name":"src","value":"file:///etc/passwd"}])J",
      R"J([{"op":"attr","id":"logo","name":"alt","value":5}])J",
      R"J([{"op":"style","id":"fill","name":"background","value":"url(x)"}])J",
      R"J([{"op":"children","id":"list","children":[{"tag":"iframe"}]}])J",
      R"J([{"op":"children","id":"list","children":[{"tag":"li","attrs":{"id":"made"}}]}])J",
      R"J([{"op":"children","id":"list","children":[{"tag":"script","text":"alert(1)"}]}])J",
      R"J([{"op":"children","id":"list","children":[{"tag":"li","html":"<b>x</b>"}]}])J",
      R"J([{"op":"children","id":"list","children":[{"tag":"#text","text":"x","classes":["c"]}]}])J",
      R"J([{"op":"children","id":"list","children":[{"tag":"li","attrs":{"onclick":"x()"}}]}])J",
      R"J([{"op":"children","id":"list","children":"<li>x</li>"}])J",
      R"J({"op":"text","id":"summary","text":"not in an array"})J",
  };
  for (const char* patches : refused) {
    EXPECT_ANY_THROW(dom.apply(Json::parse(patches))) << patches;
  }
}

TEST_F(DomModelTest, QueriesForUnknownIdsThrow) {
  EXPECT_THROW((void)dom.text("nope"), std::logic_error);
  EXPECT_THROW((void)dom.hidden("nope"), std::logic_error);
}

TEST_F(DomModelTest, MessagesReachEveryHandlerAndUserClicksFlipCheckBoxes) {
  // This must come before the handlers are added: sending with none is an error, so a test cannot
  // lose messages unnoticed.
  EXPECT_THROW(dom.send(Json{{"type", "click"}, {"id", "go"}}), std::logic_error);
  std::vector<Json> first;
  std::vector<Json> second;
  dom.onMessage([&](const Json& m) { first.push_back(m); });
  dom.onMessage([&](const Json& m) { second.push_back(m); });
  dom.send(Json{{"type", "click"}, {"id", "go"}});
  dom.userSetChecked("toggle", false);
  EXPECT_FALSE(dom.checked("toggle"));
  ASSERT_EQ(first.size(), 2U);
  // Index 1 is the change message: userSetChecked sets the box in the model and also reports it to
  // the handlers.
  EXPECT_EQ(first[1], (Json{{"type", "change"}, {"id", "toggle"}, {"checked", false}}));
  EXPECT_EQ(second, first);
}

TEST(DomModelMarkup, RepeatedIdsAndBrokenMarkupAreRefused) {
  EXPECT_THROW((void)DomModel::fromHtml(R"(<p id="a"></p><p id="a"></p>)"), std::invalid_argument);
  EXPECT_THROW((void)DomModel::fromHtml(R"(<p id="a)"), std::invalid_argument);
  EXPECT_THROW((void)DomModel::fromHtml(R"(<!-- never closed)"), std::invalid_argument);
}

TEST(DomModelMarkup, SnapshotsCompareWhatThePageShowsNotClassOrder) {
  auto a = DomModel::fromHtml(R"(<p id="p" class="x y">t</p>)");
  auto b = DomModel::fromHtml(R"(<p id="p" class="y x">t</p>)");
  // Class order has no effect on what the page shows, so x y and y x must give the same snapshot;
  // otherwise render comparisons could fail on order alone.
  EXPECT_EQ(a.snapshot(), b.snapshot());
  b.apply(Json::parse(R"([{"op":"hidden","id":"p","hidden":true}])"));
  EXPECT_NE(a.snapshot(), b.snapshot());
}

}  // namespace
}  // namespace gbx::test
