#pragma once
// Reads the page's static markup into DomModel's nodes. Enough of HTML for a
// hand-written page: elements, attributes, text with character references,
// comments, void and self-closed elements, raw text in script and style.
#include <memory>
#include <string_view>

#include "support/controller/dom_node.hpp"

namespace gbx::test {

// The document's root element (normally <html>) under a "#document" node.
// Throws std::invalid_argument for markup it cannot read.
[[nodiscard]] std::unique_ptr<DomNode> parseHtml(std::string_view html);

}  // namespace gbx::test
