#pragma once
// The stand-in browser (stand_in_browser.py) made the desktop's default handler
// of http and https links, through a desktop entry in $XDG_DATA_HOME and a
// mimeapps.list in $XDG_CONFIG_HOME: what the program opens with the system's
// browser reaches it instead. It waits for the test's go-ahead before it signs in.
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/shell/test_desktop.hpp"

namespace gbx::test {

class StandInBrowser {
 public:
  // Registers the browser in the desktop's XDG folders (before the program starts).
  explicit StandInBrowser(const TestDesktop& desktop);

  // The URLs the browser was opened with so far.
  [[nodiscard]] std::vector<std::string> opened() const;
  // Lets the browser go on: it signs in on the page it was opened with.
  void letGoOn() const;
  // Where it ended: "<status> <address without query> <page text>" lines (or why it failed).
  [[nodiscard]] std::vector<std::string> landed() const;

 private:
  std::filesystem::path workDir_;
};

}  // namespace gbx::test
