/*
 * Exchanges everything with the browser process through files. The constructor writes the desktop
 * entry and the handler defaults, so that opening a link runs the Python script with the work
 * folder and the URL. Afterwards the test reads opened.log and landed.log from that folder, and
 * creates the file go in it as the signal to continue.
 */
#include "e2e/scenarios/stand_in_browser.hpp"

#include <fstream>
#include <sstream>

#include "e2e/shell/spawned_process.hpp"

namespace gbx::test {
namespace {

constexpr const char* kDesktopFile = "gbx-stand-in-browser.desktop";

std::vector<std::string> linesOf(const std::filesystem::path& file) {
  std::istringstream in(readText(file));
  std::vector<std::string> lines;
  // A last line without its newline still counts, so a log read while it is being written can end
  // in a partial entry.
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  return lines;
}

// A desktop entry's Exec argument, quoted (the test's own paths hold none of
// the characters that would need escaping inside the quotes).
std::string quoted(const std::filesystem::path& path) {
  return "\"" + path.string() + "\"";
}

}  // namespace

StandInBrowser::StandInBrowser(const TestDesktop& desktop) : workDir_(desktop.root() / "stand-in-browser") {
  std::filesystem::create_directories(workDir_);
  const auto applications = desktop.root() / "data" / "applications";
  std::filesystem::create_directories(applications);
  // The temporary stream closes at the end of the statement, so the entry is complete before
  // mimeapps.list names it. The launcher replaces %u with one URL.
  std::ofstream(applications / kDesktopFile)
      << "[Desktop Entry]\nType=Application\nName=Stand-in Browser\nNoDisplay=true\n"
      << "Exec=" << quoted(GBX_PYTHON3) << " " << quoted(GBX_STAND_IN_BROWSER) << " " << quoted(workDir_)
      << " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n";
  const auto config = desktop.root() / "config";
  std::filesystem::create_directories(config);
  std::ofstream(config / "mimeapps.list") << "[Default Applications]\nx-scheme-handler/http=" << kDesktopFile
                                          << "\nx-scheme-handler/https=" << kDesktopFile << "\n";
}

std::vector<std::string> StandInBrowser::opened() const {
  return linesOf(workDir_ / "opened.log");
}

void StandInBrowser::letGoOn() const {
  std::ofstream(workDir_ / "go") << "go\n";
}

std::vector<std::string> StandInBrowser::landed() const {
  return linesOf(workDir_ / "landed.log");
}

}  // namespace gbx::test
