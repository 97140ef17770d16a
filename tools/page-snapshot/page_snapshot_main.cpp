// page-snapshot: writes a PNG of the real page in the real web view after
// rendering a fixture (an AppState and/or a patch list, optionally one overlay).
// Starts its own Xvfb server when no DISPLAY is set. Not part of the program.
//
//   page-snapshot FIXTURE.json OUT.png [--overlay ID] [--size WIDTHxHEIGHT]
#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "page-snapshot/display_session.hpp"
#include "page-snapshot/fixture_render.hpp"
#include "page-snapshot/page_window.hpp"
#include "page-snapshot/snapshot_fixture.hpp"

namespace {

using gbx::tools::SnapshotFixture;

constexpr std::string_view kUsage =
    "usage: page-snapshot FIXTURE.json OUT.png [--overlay ID] [--size WIDTHxHEIGHT]\n";

// An empty overlay or size means the option was not given, and the fixture's own value stays.
struct Options {
  std::string fixture;
  std::string output;
  std::string overlay;
  std::string size;
};

// Options may stand before, between or after the two file names; when one is repeated, the last
// value wins.
std::expected<Options, std::string> parseOptions(const std::vector<std::string_view>& args) {
  Options options;
  std::vector<std::string_view> positional;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--overlay" || args[i] == "--size") {
      if (i + 1 >= args.size()) {
        return std::unexpected(std::string(args[i]) + " needs a value");
      }
      // The next argument is taken as the value whatever it looks like, so "--overlay --size" sets
      // the overlay to "--size".
      std::string& value = args[i] == "--overlay" ? options.overlay : options.size;
      value = args[i + 1];
      ++i;
    } else if (args[i].starts_with("--")) {
      return std::unexpected("unknown option " + std::string(args[i]));
    } else {
      positional.push_back(args[i]);
    }
  }
  if (positional.size() != 2) {
    return std::unexpected(std::string("expected a fixture file and an output file"));
  }
  options.fixture = positional[0];
  options.output = positional[1];
  return options;
}

// Applies --size and --overlay over what the fixture says.
std::expected<void, std::string> overrideFixture(const Options& options, SnapshotFixture& fixture) {
  if (!options.overlay.empty()) {
    fixture.overlay = options.overlay;
  }
  if (!options.size.empty()) {
    int width = 0;
    int height = 0;
    char extra = 0;
    // The extra %c catches trailing text: "1200x800" converts 2 items and passes, "1200x800px"
    // converts 3 and "1200" converts 1, and both are refused.
    if (std::sscanf(options.size.c_str(), "%dx%d%c", &width, &height, &extra) != 2) {
      return std::unexpected("--size must look like 1200x800, not " + options.size);
    }
    // Building a small fixture reuses the parser's range check, so the command line and the file
    // obey the same limits; the parsed result itself is dropped.
    auto sized = gbx::tools::parseSnapshotFixture(gbx::Json{{"size", {width, height}}});
    if (!sized) {
      return std::unexpected(sized.error());
    }
    fixture.width = width;
    fixture.height = height;
  }
  return {};
}

// Returns the exit status: 2 when the fixture or an option is wrong, 1 when the display, the page
// or the output file fails.
int run(const Options& options) {
  auto fixture = gbx::tools::readSnapshotFixture(options.fixture);
  if (!fixture) {
    std::cerr << "page-snapshot: " << fixture.error() << "\n";
    return 2;
  }
  // Overrides come before the window is opened, because the window is created with the fixture's
  // final size.
  if (auto overridden = overrideFixture(options, *fixture); !overridden) {
    std::cerr << "page-snapshot: " << overridden.error() << "\n";
    return 2;
  }
  // Declared before the window so that it is destroyed after it: a private server has to outlive
  // the GTK window shown on it.
  auto display = gbx::tools::DisplaySession::open(gbx::tools::DisplayChoice::reuseIfPresent);
  if (!display) {
    std::cerr << "page-snapshot: " << display.error() << "\n";
    return 1;
  }
  auto window = gbx::tools::PageWindow::open(fixture->width, fixture->height);
  if (!window) {
    std::cerr << "page-snapshot: " << window.error() << "\n";
    return 1;
  }
  if (auto rendered = gbx::tools::renderFixture(*fixture, **window); !rendered) {
    std::cerr << "page-snapshot: " << rendered.error() << "\n";
    return 1;
  }
  if (auto written = (*window)->snapshot(options.output); !written) {
    std::cerr << "page-snapshot: " << written.error() << "\n";
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Skips argv[0], the program name, so the parser sees arguments alone.
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  auto options = parseOptions(args);
  if (!options) {
    std::cerr << "page-snapshot: " << options.error() << "\n" << kUsage;
    return 2;
  }
  return run(*options);
}
