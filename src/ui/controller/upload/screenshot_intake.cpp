#include "ui/controller/upload/screenshot_intake.hpp"

#include <algorithm>
#include <utility>

namespace gbx::ui {

ScreenshotIntake::~ScreenshotIntake() {
  if (unlisten_) {
    unlisten_();
  }
}

void ScreenshotIntake::listen() {
  if (unlisten_) {
    return;
  }
  // The one subscription for the life of the controller: an announcement on its
  // way while the check answers cannot fall between two listeners.
  unlisten_ = ctx_.host.onScreenshotCreated([this](const std::string& path) {
    if (known_) {
      pass(path);
    } else if (std::ranges::find(kept_, path) == kept_.end()) {
      // The pipeline takes repeats of one file as one anyway; once is enough here.
      kept_.push_back(path);
    }
  });
}

void ScreenshotIntake::sessionKnown() {
  if (known_) {
    return;
  }
  known_ = true;
  for (auto& path : std::exchange(kept_, {})) {
    pass(std::move(path));
  }
}

void ScreenshotIntake::pass(std::string path) {
  ctx_.start(pipeline_.handleScreenshotEvent(std::move(path)));
}

}  // namespace gbx::ui
