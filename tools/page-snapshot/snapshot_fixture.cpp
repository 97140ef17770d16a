/*
 * Turns fixture JSON, from a file or built in memory, into a SnapshotFixture. Parsing is strict
 * and stops at the first problem, returning its text in place of a partly filled fixture; absent
 * keys keep the struct's defaults.
 */
#include "page-snapshot/snapshot_fixture.hpp"

#include <fstream>
#include <sstream>

#include "page-snapshot/app_state_json.hpp"

namespace gbx::tools {
namespace {

// Both limits are inclusive and apply to width and height alike: [200, 1920] passes, [199, 800]
// does not.
constexpr int kMinSide = 200;
constexpr int kMaxSide = 1920;

std::expected<void, std::string> readSize(const Json& size, SnapshotFixture& fixture) {
  // The type is tested before the range, so 1200.5 or "1200" is refused and not rounded or
  // converted.
  const auto side = [](const Json& v) { return v.is_number_integer() && v >= kMinSide && v <= kMaxSide; };
  if (!size.is_array() || size.size() != 2 || !side(size[0]) || !side(size[1])) {
    return std::unexpected("\"size\" must be [width, height], each from " + std::to_string(kMinSide) +
                           " to " + std::to_string(kMaxSide));
  }
  fixture.width = size[0].get<int>();
  fixture.height = size[1].get<int>();
  return {};
}

}  // namespace

std::expected<SnapshotFixture, std::string> parseSnapshotFixture(const Json& json) {
  SnapshotFixture fixture;
  // A bare list leaves the size at its default and sets no state, overlay or pictures.
  if (json.is_array()) {
    fixture.patches = json;
    return fixture;
  }
  if (!json.is_object()) {
    return std::unexpected(std::string("a fixture is a JSON object or a patch list"));
  }
  for (const auto& [key, value] : json.items()) {
    if (key == "size") {
      if (auto sized = readSize(value, fixture); !sized) {
        return std::unexpected(sized.error());
      }
    } else if (key == "state") {
      auto state = appStateFromJson(value);
      if (!state) {
        return std::unexpected(state.error());
      }
      fixture.state = std::move(*state);
    } else if (key == "patches") {
      if (!value.is_array()) {
        return std::unexpected(std::string("\"patches\" must be a patch list"));
      }
      // Just the outer array is checked here; a bad patch inside it shows up when the page refuses
      // it.
      fixture.patches = value;
    } else if (key == "overlay") {
      if (!value.is_string() || value.get<std::string>().empty()) {
        return std::unexpected(std::string("\"overlay\" must be an element id"));
      }
      fixture.overlay = value.get<std::string>();
    } else if (key == "pictures") {
      if (!value.is_object()) {
        return std::unexpected(std::string("\"pictures\" must map URL paths to SVG markup"));
      }
      for (const auto& [path, svg] : value.items()) {
        // Other paths are refused at once, since a picture stored under them would not be one of
        // the page's picture URLs.
        if (!(path.starts_with("/thumb/") || path.starts_with("/preview/")) || !svg.is_string()) {
          return std::unexpected("picture \"" + path +
                                 "\" must be under /thumb/ or /preview/ and be SVG text");
        }
        fixture.pictures[path] = svg.get<std::string>();
      }
    } else if (key != "about") {
      // "about" is accepted and ignored, which leaves room for a note. Any other key is an error,
      // so a misspelt "patch" does not silently give a picture without its patches.
      return std::unexpected("unknown fixture key \"" + key + "\"");
    }
  }
  return fixture;
}

std::expected<SnapshotFixture, std::string> readSnapshotFixture(const std::filesystem::path& file) {
  std::ifstream in(file);
  if (!in) {
    return std::unexpected("cannot read " + file.string());
  }
  std::stringstream text;
  text << in.rdbuf();
  // Bad JSON gives a discarded value here instead of an exception; an empty file ends up the same
  // way.
  Json json = Json::parse(text.str(), nullptr, false);
  if (json.is_discarded()) {
    return std::unexpected(file.string() + " is not valid JSON");
  }
  auto fixture = parseSnapshotFixture(json);
  if (!fixture) {
    // The parser does not know where its JSON came from, so the file name is added here.
    return std::unexpected(file.string() + ": " + fixture.error());
  }
  return fixture;
}

}  // namespace gbx::tools
