#pragma once
// The page as the controller's fuzz targets see it: DomModel, where a patch list
// the view runtime would refuse stops the run. The controller renders only from
// its state, so a refused patch is a fault of the program, whatever came in.
#include "harness/fuzz_input.hpp"
#include "support/controller/dom_model.hpp"

namespace gbx::fuzz {

class StrictPage final : public ui::PageView {
 public:
  void apply(const Json& patches) override {
    try {
      dom.apply(patches);
    } catch (const std::exception& e) {
      fail(std::string("the page refused a rendered patch: ") + e.what());
    }
  }
  void onMessage(ui::PageMessageHandler handler) override { dom.onMessage(std::move(handler)); }

  test::DomModel dom = test::DomModel::forPage();
};

}  // namespace gbx::fuzz
