#pragma once
// The controller's store and renderer drawing into DomModel's copy of the real
// page, with dates written for en_US in New York.
#include <gtest/gtest.h>

#include <functional>

#include "support/controller/dom_model.hpp"
#include "ui/controller/view/renderer.hpp"

namespace gbx::ui {

inline const DateTexts& newYorkDates() {
  static const DateTexts dates = [] {
    auto made = DateTexts::create("en_US", "America/New_York");
    if (!made) {
      throw std::runtime_error(made.error());
    }
    return std::move(*made);
  }();
  return dates;
}

class RenderFixture : public ::testing::Test {
 protected:
  test::DomModel dom = test::DomModel::forPage();
  Store<AppState> store{AppState{}};
  Renderer renderer{dom, newYorkDates()};
  Store<AppState>::Remover detach = attachRenderer(store, renderer);

  void set(const std::function<void(AppState&)>& change) { store.setState(change); }

  // The patches of the latest apply, without the check box ones that every render sends.
  [[nodiscard]] Json lastPatchesButChecked() const {
    Json out = Json::array();
    for (const Json& patch : dom.applied().back()) {
      if (patch["op"] != "checked") {
        out.push_back(patch);
      }
    }
    return out;
  }
};

}  // namespace gbx::ui
