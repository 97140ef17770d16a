/*
 * Compares the URI's first bytes with the page origin, case included.
 */
#include "host/shell/page_navigation.hpp"

namespace gbx::host {

bool is_page_navigation_allowed(std::string_view uri) {
  return uri.starts_with(kPageOrigin);
}

}  // namespace gbx::host
