#pragma once
// Where the main window's web view may navigate: only within the compiled-in
// page. The page's message channel drives the program, so no other content may
// ever be shown in that view.
#include <string_view>

namespace gbx::host {

inline constexpr std::string_view kPageOrigin = "glimmerbox://localhost/";

[[nodiscard]] bool is_page_navigation_allowed(std::string_view uri);

}  // namespace gbx::host
