// Build-time helper: writes the tray icon's image as a PNG into the folder given
// as its one argument, so the desktop entry can show the same artwork.
#include <iostream>

#include "host/shell/tray.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: gbx-write-icon <folder>\n";
    return 2;
  }
  auto written = gbx::host::write_tray_icon(argv[1]);
  if (!written) {
    std::cerr << "gbx-write-icon: " << written.error() << '\n';
    return 1;
  }
  return 0;
}
