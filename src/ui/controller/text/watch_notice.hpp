#pragma once
// The notice shown once, when the first sign-in has started the watcher: which
// folders new screenshots are taken from.
#include <string>
#include <string_view>
#include <vector>

namespace gbx::ui {

// "Glimmerbox uploads new screenshots from A and B. Change this in Settings."
// Folders inside home are written from "~"; three or more are listed "A, B and C".
[[nodiscard]] std::string watchNoticeText(const std::vector<std::string>& dirs, std::string_view home);

}  // namespace gbx::ui
