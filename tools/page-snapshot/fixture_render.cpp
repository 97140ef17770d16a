/*
 * Renders state, patches and overlay into one PageWindow, lets the page settle, and then turns an
 * error message from the page into a failed result.
 */
#include "page-snapshot/fixture_render.hpp"

#include "ui/controller/text/date_texts.hpp"
#include "ui/controller/view/renderer.hpp"

namespace gbx::tools {

std::expected<void, std::string> renderFixture(const SnapshotFixture& fixture, PageWindow& window) {
  // Messages left from an earlier render would otherwise count as this one's in the scan below.
  window.clearMessages();
  window.setPictures(fixture.pictures);
  if (fixture.state) {
    auto dates = ui::DateTexts::create("en_US", "UTC");
    if (!dates) {
      return std::unexpected(dates.error());
    }
    ui::Renderer renderer(window.view(), std::move(*dates));
    renderer.render(*fixture.state);
  }
  window.apply(fixture.patches);
  if (fixture.overlay) {
    window.apply(Json::array({{{"op", "hidden"}, {"id", *fixture.overlay}, {"hidden", false}}}));
  }
  // The scan comes after this wait because a refusal reaches us as a posted message.
  if (auto settled = window.settle(); !settled) {
    return settled;
  }
  for (const auto& message : window.messages()) {
    if (message.value("type", "") == "error") {
      return std::unexpected("the page refused a patch: " + message.value("message", std::string()));
    }
  }
  return {};
}

}  // namespace gbx::tools
