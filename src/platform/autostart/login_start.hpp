#pragma once
// Starting the program when the user logs in: the facility the settings use. The
// answer is always read from the desktop's own record, so a change made outside
// the program (a file deleted by hand) is what the user sees.
#include <expected>
#include <string>

#include "core/task.hpp"

namespace gbx::platform {

class LoginStart {
 public:
  virtual ~LoginStart() = default;

  // Whether the desktop starts the program at login now. Never throws; a record
  // that cannot be read counts as off.
  virtual core::Task<bool> isEnabled() = 0;
  // Turns starting at login on or off; gives the reason when it could not.
  virtual core::Task<std::expected<void, std::string>> setEnabled(bool on) = 0;
};

}  // namespace gbx::platform
