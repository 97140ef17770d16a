#pragma once
// Puts a snapshot fixture onto the page: the controller's render of its state
// (dates in en_US and UTC, so pictures do not depend on the machine), then its
// patches, then its overlay. A patch the page refuses is an error.
#include <expected>
#include <string>

#include "page-snapshot/page_window.hpp"
#include "page-snapshot/snapshot_fixture.hpp"

namespace gbx::tools {

[[nodiscard]] std::expected<void, std::string> renderFixture(const SnapshotFixture& fixture,
                                                             PageWindow& window);

}  // namespace gbx::tools
