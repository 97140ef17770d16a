#pragma once
// What host commands and handlers may ask of the running application.
namespace gbx::host {

class AppControl {
 public:
  virtual ~AppControl() = default;
  // Asks the application to exit with code; takes effect when the loop handles it.
  virtual void requestExit(int code) = 0;
  // Shows the main window (if any) and gives it the keyboard focus.
  virtual void showMainWindow() = 0;
};

}  // namespace gbx::host
