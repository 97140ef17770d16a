#pragma once
// The signed-in state as the page shows it. Every change goes through here and
// is numbered, so that an answer which arrives after a newer change (a user label
// fetched before a sign-out, say) is dropped instead of undoing it.
#include <cstdint>
#include <string>

#include "core/task.hpp"
#include "ui/controller/context/controller_context.hpp"

namespace gbx::ui {

class AuthState {
 public:
  explicit AuthState(ControllerContext& ctx) : ctx_(ctx) {}

  // Starts a change that will finish later; gives its number.
  std::uint64_t begin() { return ++changes_; }
  [[nodiscard]] bool isNewest(std::uint64_t change) const { return change == changes_; }

  // Marks the state signed in with the label, if change is still the newest.
  bool markSignedIn(std::uint64_t change, const std::string& label);
  // Marks the state signed out at once; any change under way is dropped.
  void markSignedOut();

  // The label of the signed-in user ("" when nobody is).
  core::Task<std::string> userLabel();

 private:
  ControllerContext& ctx_;
  std::uint64_t changes_ = 0;
};

}  // namespace gbx::ui
